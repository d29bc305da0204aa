/*
 * Applies a slider move in order: label text, then the period of Window1's Timer1, then a settings
 * save.
 */
#include "app/my_ns_slider_kit.h"

#include "app/pref.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/text.h"
#include "sampler/window1.h"

void MyNSSliderKit::Event_Action() {
  if (mylabel == nullptr) throw fw::NilObjectException("the refresh slider has no label");
  // At 1500 the label reads "1500 mS"; a missing window or timer below leaves it already changed.
  mylabel->text(fw::text::str(intValue()) + " mS");
  auto window = Window1::instance();
  if (window == nullptr) throw fw::NilObjectException("the hidden window Window1 is missing");
  auto timer = window->Timer1();
  if (timer == nullptr) throw fw::NilObjectException("the refresh timer Timer1 is missing");
  timer->setPeriod(intValue());
  Pref::save();
}
