/*
 * Gives the timestamp of the toolkit event being handled, or nothing when none is current.
 */
#include <gtk/gtk.h>

#include "platform/InputEventTime.h"

namespace platform {

std::optional<std::uint32_t> currentInputEventTime() {
    const guint32 time = gtk_get_current_event_time();
    if (time == GDK_CURRENT_TIME) {
        return std::nullopt;
    }
    return time;
}

}  // namespace platform
