// Which window back ends openScreen tries, in which order, for what
// GRIDVIEW_BACKEND says and whether the session is a Wayland one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/screen.h"

namespace {

using graphics::Backend;
using graphics::BackendEntry;
using graphics::Frame;
using graphics::OpenBackend;

// The three openers do nothing but differ in address: the tests compare the chosen order as
// OpenBackend values, so two entries swapped in the result show up as a mismatch.
std::unique_ptr<Backend> openX11(Frame&) { return nullptr; }
std::unique_ptr<Backend> openWayland(Frame&) { return nullptr; }
std::unique_ptr<Backend> openSdl(Frame&) { return nullptr; }

// The order here matters twice: it is the order expected outside a Wayland session, and the order
// in which the message for an unknown name lists the back ends.
const BackendEntry table[] = {{"x11", openX11}, {"wayland", openWayland}, {"sdl", openSdl}};

struct ChoiceRow {
    const char* name;
    const char* requested;
    bool waylandSession;
    std::vector<OpenBackend> order;
    // Whether a message is expected at all; its exact wording has a test of its own.
    bool problem;
};

TEST(BackendChoice, FollowsTheSessionAndWhatIsAskedFor)
{
    // "none" and "directfb" both give an empty order, and only the problem flag tells a deliberate
    // choice from a mistaken one.
    const ChoiceRow rows[] = {
        {"the build's order outside a Wayland session", "", false, {openX11, openWayland, openSdl}, false},
        {"Wayland first in a Wayland session", "", true, {openWayland, openX11, openSdl}, false},
        {"one back end named", "sdl", true, {openSdl}, false},
        {"x11 named in a Wayland session", "x11", true, {openX11}, false},
        {"none named", "none", false, {}, false},
        {"an unknown name", "directfb", false, {}, true},
        {"names are exact", "X11", false, {}, true},
    };
    for (const ChoiceRow& row : rows) {
        const graphics::BackendChoice choice = graphics::chooseBackends(table, row.requested, row.waylandSession);
        EXPECT_EQ(choice.order, row.order) << row.name;
        EXPECT_EQ(!choice.problem.empty(), row.problem) << row.name << ": " << choice.problem;
    }
}

TEST(BackendChoice, AnUnknownNameIsToldWithTheNamesThereAre)
{
    const graphics::BackendChoice choice = graphics::chooseBackends(table, "kms", false);
    EXPECT_EQ(choice.problem,
              "GRIDVIEW_BACKEND=kms names no window back end of this build (x11, wayland, sdl, or none)");
}

TEST(BackendChoice, NoneSaysWhyThereIsNoWindow)
{
    EXPECT_EQ(graphics::chooseBackends(table, "none", true).whyNone, "GRIDVIEW_BACKEND is none");
    // An empty request still yields back ends to try, so there is no reason to give.
    EXPECT_EQ(graphics::chooseBackends(table, "", true).whyNone, "");
}

}  // namespace
