/*
 * Prints diagnostics to stderr only when KVX_T is in the environment, whatever its value. Stamp
 * looks once and remembers the answer, while Maps looks at each call.
 */
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
inline void Stamp(const char* what) {
  static const bool on = std::getenv("KVX_T") != nullptr;
  if (!on) return;
  /* The clock starts at the first enabled call, so times count from that call, not from process
     start. */
  static const auto t0 = std::chrono::steady_clock::now();
  std::fprintf(stderr, "%8.2f %s\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(), what);
}
#include <fstream>
#include <string>
inline void Maps() {
  if (!std::getenv("KVX_T")) return;
  std::ifstream f("/proc/self/smaps"); std::string line, head; bool show = false;
  while (std::getline(f, line)) {
    if (line.find('-') != std::string::npos && line.find(' ') == line.find('-') + 13 - 0) {}
    /* The dash test is needed because field names such as AnonHugePages also begin with a hex
       digit. */
    if (!line.empty() && std::isxdigit((unsigned char)line[0]) && line.find('-') < 17) { head = line; show = line.find("[heap]") != std::string::npos || line.find("  0 ") == std::string::npos; }
    if (show && (line.rfind("Size:",0)==0 || line.rfind("AnonHugePages:",0)==0 || line.rfind("THPeligible",0)==0 || line.rfind("VmFlags",0)==0)) std::fprintf(stderr, "%s | %s\n", head.substr(0,60).c_str(), line.c_str());
  }
}
