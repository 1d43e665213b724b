// The one loop of the back ends whose window thread sleeps in poll() on its
// window system's connection (X11, Wayland, SDL on X11): it sleeps until the
// connection brings something or the program's thread wakes it (the wake
// event beside the connection), hands each to the back end, turns a lost
// connection and a close request from outside (the frame's event of them)
// into a close, and leaves when the back end is stopped.
//
// The back end's connection gives the loop, as members:
//   int connectionFd() const;        what poll() watches
//   void handleEvents(bool readable); read what the connection has (when
//                                    readable), handle every event, show
//                                    what is due
//   bool readyToSleep();             false: events came in meanwhile, so go
//                                    round again before sleeping
//   int sleepMilliseconds() const;   how long the sleep may last: -1 until
//                                    something comes, else until rows held
//                                    back are due
//   bool isConnectionLost() const;  void loseConnection();
//   bool closesWhenLost() const;     false: a lost connection ends the loop
//                                    (the window never opened); true: it is
//                                    the window's close
//   void woken();                    the program's thread changed rows
//   void finish();                   the back end is being stopped
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "backends/wake_event.h"
#include "core/frame.h"
#include "core/window_thread.h"

namespace graphics {

class PollLoop {
public:
    bool isOpen() const { return wakeUp.isOpen(); }

    // Any thread; never blocks.
    void wake() const { wakeUp.wake(); }

    template <class Connection>
    void run(WindowThread& thread, Frame& frame, Connection& connection)
    {
        // Close requests from outside (a close signal) are counted on an
        // event of the process's, polled beside the wake-up.
        const int closeRequests = static_cast<int>(frame.closeRequestEvent());
        pollfd watched[3] = {
            {connection.connectionFd(), POLLIN, 0}, {wakeUp.fd(), POLLIN, 0}, {closeRequests, POLLIN, 0}};
        bool readable = false;
        bool closeSent = false;
        for (;;) {
            connection.handleEvents(readable);
            readable = false;
            if (connection.isConnectionLost()) {
                if (!connection.closesWhenLost()) return;
                if (!closeSent) frame.requestClose();
                closeSent = true;
                watched[0].fd = -1;  // poll() skips it from now on
            }
            if (!connection.readyToSleep()) continue;
            if (poll(watched, 3, connection.sleepMilliseconds()) < 0) {
                if (errno != EINTR) connection.loseConnection();
                continue;
            }
            readable = (watched[0].revents & POLLIN) != 0;
            if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !readable) connection.loseConnection();
            if (watched[2].revents & POLLIN) {
                std::uint64_t count = 0;
                if (read(closeRequests, &count, sizeof count) == sizeof count) frame.requestClose();
            }
            if (watched[1].revents & POLLIN) {
                wakeUp.drain();
                if (thread.stopRequested()) {
                    connection.finish();
                    return;
                }
                connection.woken();
            }
        }
    }

private:
    WakeEvent wakeUp;
};

}  // namespace graphics
