#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/desktop/InputEventTime.h"

namespace tavo::platform {

std::optional<std::uint32_t> currentInputEventTime() {
    const guint32 time = gtk_get_current_event_time();
    if (time == GDK_CURRENT_TIME) {
        return std::nullopt;
    }
    return time;
}

std::uint32_t lastUserInputTime() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        return gdk_x11_display_get_user_time(display);
    }
#endif
    return 0;
}

}  // namespace tavo::platform
