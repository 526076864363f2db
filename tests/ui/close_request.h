// Asking a window to close under X the way a window manager's close button does: the
// WM_DELETE_WINDOW message (xdotool's windowclose destroys the window under the client instead,
// which no user can do).
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tachyra::test_support {

inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// Sends the close request; true once the server has carried it out. The round trip at the end
// matters to a connection that is closed next: a server that sees a connection close may drop
// the requests it has not yet carried out, the message among them.
inline bool requestClose(xcb_connection_t* connection, xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = internAtom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  const bool done = focus != nullptr;
  std::free(focus);
  return done;
}

}  // namespace tachyra::test_support
