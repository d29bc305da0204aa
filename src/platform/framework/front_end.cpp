#include "platform/framework/front_end.h"

#include <cstdio>

namespace fw {

namespace {
StandardErrorFrontEnd standardError;
FrontEnd* current = &standardError;

void writeLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
}  // namespace

FrontEnd& frontEnd() { return *current; }

void setFrontEnd(FrontEnd* frontEnd) { current = frontEnd != nullptr ? frontEnd : &standardError; }

void StandardErrorFrontEnd::showMessage(const std::string& text) { writeLine(text); }

void StandardErrorFrontEnd::reportError(const std::string& text) { writeLine(text); }

void MsgBox(const std::string& text) { frontEnd().showMessage(text); }

}  // namespace fw
