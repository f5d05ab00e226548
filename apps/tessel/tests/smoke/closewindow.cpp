// Closes the windows on the display as a window manager's close button does,
// for a display that has no window manager: sends WM_DELETE_WINDOW to every
// mapped top-level window that takes it. closewindow; exits with 0 when it
// sent one at least, 1 when no window took it, 2 without a display.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Holds an xcb reply, which the caller must release with std::free; every reply below is wrapped
// this way, so each return path frees it.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

// Interns the name with only_if_exists set to 0, so the server creates the atom if it does not
// exist yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A window counts only when it and all its ancestors are mapped. A failed reply, as for a window
// destroyed since the tree was read, counts as not viewable.
bool isViewable(xcb_connection_t* connection, xcb_window_t window)
{
    const auto reply = owned(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Reads WM_PROTOCOLS as an ATOM list of at most 64 four-byte units, so only a window's first 64
// protocols are searched.
bool takesMessage(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols,
                  xcb_atom_t message)
{
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64),
        nullptr));
    // An absent property comes back with format 0, and an atom list always has format 32.
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 8 bytes make 2 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == message)
            return true;
    }
    return false;
}

} // namespace

int main()
{
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, &screenNumber), &xcb_disconnect);
    // xcb_connect returns a connection object even when it fails, so the error flag is the test.
    if (xcb_connection_has_error(connection.get())) {
        std::fputs("closewindow: no display\n", stderr);
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Steps to the screen that DISPLAY names: ":0.1" gives screenNumber 1, one step.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        std::fputs("closewindow: no screen\n", stderr);
        return 2;
    }

    const xcb_atom_t protocols = atom(connection.get(), "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection.get(), "WM_DELETE_WINDOW");
    // Only the root's direct children are asked, the top-level windows of a display on which no
    // window manager reparents them.
    const auto tree = owned(xcb_query_tree_reply(
        connection.get(), xcb_query_tree(connection.get(), screens.data->root), nullptr));
    if (!tree)
        return 2;
    const xcb_window_t* windows = xcb_query_tree_children(tree.get());
    int sent = 0;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = windows[i];
        if (!isViewable(connection.get(), window) ||
            !takesMessage(connection.get(), window, protocols, deleteWindow))
            continue;
        // A ClientMessage as a window manager sends it: type WM_PROTOCOLS, the protocol in
        // data32[0], a timestamp in data32[1].
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With no event mask and no propagation, the event goes to the client that created the
        // window.
        xcb_send_event(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        ++sent;
    }
    // Without the flush the buffered events could be lost when the connection closes at exit.
    xcb_flush(connection.get());
    if (sent == 0) {
        std::fputs("closewindow: no window takes WM_DELETE_WINDOW\n", stderr);
        return 1;
    }
    return 0;
}
