#pragma once
// Text for a console: where standard output or standard error is a console window, bytes are
// shown through the console's own UTF-16 service, so no code page of the console can garble
// them; files and pipes take the bytes as they are.

#include <cstdio>
#include <string_view>

namespace lirabo {

// What the bytes written to a stream are.
enum class StreamBytes {
  kCodePage,  // the program's code page (CurrentCodeset), the default
  kUtf8,      // UTF-8 whatever the code page (tsv and jsonl)
};

// Declares what the bytes later written to `pStream` through WriteAll are. Made once at start,
// before any thread writes.
void SetStreamBytes(std::FILE* pStream, StreamBytes nBytes);

// When `pStream` is a console: hands `bytes` to it as text (after whatever the stream's own
// buffer holds) and returns 0, or -1 when the console took less. Returns 1, writing nothing,
// when the stream is no console. Each call holds whole characters, as every writer of the
// program writes whole lines.
int WriteToConsole(std::FILE* pStream, std::string_view bytes);

}  // namespace lirabo
