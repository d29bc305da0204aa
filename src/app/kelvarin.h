#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/application.h"
#include "platform/kit/ns_menu_kit.h"
#include "platform/kit/ns_status_item_kit.h"
#include "platform/kit/ns_view_kit.h"

class MyCocoamenuitem;
class MyNSSliderKit;

// The application class: its one instance holds the state the status menu and the sampler share.
class Kelvarin : public fw::Application {
 public:
  Kelvarin() { Constructor(); }

  void Event_Open();
  void Event_Close();
  void Constructor();

 protected:
  void Open() override { Event_Open(); }
  void Close() override { Event_Close(); }

  std::shared_ptr<NSMenuKit> m;  // the status menu, attached to s

 public:
  std::shared_ptr<NSStatusItemKit> s;  // the status item; its title is the status title

 private:
  std::shared_ptr<MyCocoamenuitem> DisplayMenu;  // the slider item, code 10

 public:
  std::shared_ptr<MyCocoamenuitem> QuitMenu;  // code 1
  std::shared_ptr<MyNSSliderKit> myslider;
  std::shared_ptr<NSViewKit> myview;  // holds myslider and mylabel
  std::shared_ptr<NSTextViewKit> mylabel;
  std::int64_t gpu_count = 0;  // accelerators that answered among indices 0 to 3
  std::shared_ptr<MyCocoamenuitem> maxGPUvalues;  // the peak-values item, code 2
  std::int64_t maxTemp = 0;
  std::int64_t maxGPUCLK = 0;
  std::int64_t gputemp = 0;
  std::int64_t gpuclk = 0;
  std::string Enc_load;  // "Y" or "N" once read
  std::string dec_load;

 private:
  friend struct KelvarinInspector;  // tests read m and DisplayMenu
};

// The registered application object, or nothing before registration. Raises
// TypeMismatchException when the registered object is not a Kelvarin.
std::shared_ptr<Kelvarin> App();

// App(), raising NilObjectException when there is none.
std::shared_ptr<Kelvarin> RequiredApp();
