/*
 * Maps GDK_CURRENT_TIME, which GTK returns when no event is being handled, to none.
 */
#include <gtk/gtk.h>

#include "platform/desktop/InputEventTime.h"

namespace tavo::platform {

std::optional<std::uint32_t> currentInputEventTime() {
    const guint32 time = gtk_get_current_event_time();
    if (time == GDK_CURRENT_TIME) {
        return std::nullopt;
    }
    return time;
}

}  // namespace tavo::platform
