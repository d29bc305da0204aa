/*
 * Keeps the process-wide front-end pointer, falling back to a standard-error one whose messages go
 * through writeErrorLine and are dropped when there is no room.
 */
#include "platform/framework/front_end.h"

#include "platform/framework/nonblocking_output.h"

namespace fw {

namespace {
StandardErrorFrontEnd standardError;
FrontEnd* current = &standardError;
}  // namespace

FrontEnd& frontEnd() { return *current; }

void setFrontEnd(FrontEnd* frontEnd) { current = frontEnd != nullptr ? frontEnd : &standardError; }

void StandardErrorFrontEnd::showMessage(const std::string& text) { writeErrorLine({text}); }

void StandardErrorFrontEnd::reportError(const std::string& text) { writeErrorLine({text}); }

void MsgBox(const std::string& text) { frontEnd().showMessage(text); }

}  // namespace fw
