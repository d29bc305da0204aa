/*
 * Appends children to a menu item, refusing a null child with an exception naming the menu.
 */
#include "platform/framework/menu_item.h"

#include "platform/framework/exceptions.h"

namespace fw {

void MenuItem::append(std::shared_ptr<MenuItem> child) {
  if (child == nullptr) throw NilObjectException("cannot append a nil menu item to menu \"" + name_ + "\"");
  children_.push_back(std::move(child));
}

}  // namespace fw
