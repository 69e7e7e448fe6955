#pragma once
// The reference client of the throughput benchmark: a plain pool of persistent threads, each
// taking the next name and doing connect, send, receive until the server closes, close. What a
// bulk WHOIS client costs when it pays for nothing but the exchange itself.

#include <cstdint>

struct CPoolFigures {
  long nNames = 0;      // names answered (-1: the pattern was refused)
  long nAvailable = 0;  // of them available ("No match")
  long nRetries = 0;    // exchanges that failed and were made again
};

// Checks every name of `pattern` against 127.0.0.1:`nPort` on `nThreads` threads.
CPoolFigures RunReferencePool(const char* pattern, int nThreads, unsigned short nPort);
