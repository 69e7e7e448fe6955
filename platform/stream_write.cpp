// Writing to a stdio stream with one test of success.

#include "platform/stream_write.h"

namespace lirabo {

int WriteAll(std::FILE* pStream, std::string_view bytes) {
  if (bytes.empty()) return 0;
  return std::fwrite(bytes.data(), 1, bytes.size(), pStream) == bytes.size() ? 0 : -1;
}

int WriteFlushed(std::FILE* pStream, std::string_view bytes) {
  if (WriteAll(pStream, bytes) != 0) return -1;
  return std::fflush(pStream) == 0 ? 0 : -1;
}

}  // namespace lirabo
