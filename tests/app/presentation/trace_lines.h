// Collects what the program writes to its trace log during a test, message by message.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/trace.h"

class TraceLines {
public:
  explicit TraceLines(int captureLevel = 1) : level(captureLevel) {
    file = open_memstream(&text, &size);
    ktrn::trace.file = file;
    ktrn::trace.level = level;
  }
  ~TraceLines() {
    Detach();
    free(text);
  }
  // The messages so far, without their source prefix; the capture goes on afresh.
  std::vector<std::string> Take() {
    Detach();
    std::vector<std::string> out;
    const std::string all(text ? text : "", size);
    size_t at = 0;
    while ((at = all.find('\n', at)) != std::string::npos) {
      const size_t end = all.find('\n', at + 1);
      const std::string line = all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      // Each message starts with twelve characters of file name, five of line number and ": ".
      if (line.size() >= 19 && line.compare(17, 2, ": ") == 0) out.push_back(line.substr(19));
      at = end == std::string::npos ? all.size() : end;
    }
    free(text);
    text = nullptr;
    size = 0;
    file = open_memstream(&text, &size);
    ktrn::trace.file = file;
    ktrn::trace.level = level;
    return out;
  }

private:
  FILE *file = nullptr;
  char *text = nullptr;
  size_t size = 0;
  int level;

  void Detach() {
    if (!file) return;
    ktrn::trace.file = nullptr;
    ktrn::trace.level = 0;
    fclose(file);
    file = nullptr;
  }
};
