#include "app/kelvarin.h"

#include "platform/framework/exceptions.h"
#include "platform/framework/runtime.h"
#include "platform/framework/window.h"

void Kelvarin::Constructor() {
  // Nothing to set up: every property starts at its initial value.
}

std::shared_ptr<Kelvarin> App() {
  return fw::castTo<Kelvarin>(fw::runtime::application(), "the registered application object");
}

std::shared_ptr<Kelvarin> RequiredApp() {
  std::shared_ptr<Kelvarin> app = App();
  if (app == nullptr) throw fw::NilObjectException("the application object is not registered");
  return app;
}
