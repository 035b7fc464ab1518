/*
 * Drives a CommandSurface on its own, with no host around it. Small handlers built on the argument
 * readers are registered and invoked with good and bad requests, and the answers or exact failure
 * texts are compared. The header reader is called directly, and event delivery is followed through
 * the lifetimes of the Subscription objects that hold each listener in place.
 */
#include "host/lib/command_surface.h"

#include <gtest/gtest.h>

namespace kn::host {
namespace {

TEST(CommandSurface, DispatchesAndTurnsExceptionsIntoFailures) {
  CommandSurface surface;
  surface.registerCommand("echo", [](Request& r) { return Answer::json(stringArg(r, "text")); });
  surface.registerCommand("list", [](Request& r) { return Answer::json(arrayArg(r, "items").size()); });
  surface.registerCommand("raw", [](Request& r) { return Answer::bytes(binaryBody(r).bytes); });

  EXPECT_EQ(surface.invoke("echo", Request::args({{"text", "hi"}})).toJson(), "hi");
  EXPECT_EQ(surface.invoke("nope", Request::args()).failure(), "unknown command: nope");
  EXPECT_EQ(surface.invoke("echo", Request::args()).failure(), "missing argument text");
  EXPECT_EQ(surface.invoke("echo", Request::args({{"text", 5}})).failure(), "argument text must be a string");
  EXPECT_EQ(surface.invoke("list", Request::args({{"items", "x"}})).failure(), "argument items must be an array");
  // Body kind and command must match: a byte body sent to a JSON command, or the reverse on the
  // next line, is refused by the reader inside the handler.
  EXPECT_EQ(surface.invoke("echo", Request::body({1})).failure(), "expected an argument object");
  EXPECT_EQ(surface.invoke("raw", Request::args()).failure(), "expected a binary body");
  EXPECT_EQ(std::get<Bytes>(surface.invoke("raw", Request::body({1, 2})).value), (Bytes{1, 2}));
}

TEST(CommandSurface, HeadersAllowOnlyTabAndPrintableAscii) {
  struct Case {
    std::string value;
    bool ok;
  };
  // The cases sit on the edges of the range: space (0x20) and '~' (0x7e) pass, 0x7f just above
  // fails, and so do bytes over 0x7f. The NUL value needs the counted constructor, since a plain
  // literal would end at the NUL and give an empty string.
  for (const auto& c : std::vector<Case>{{"abc", true},
                                         {"a\tb", true},
                                         {"~ !", true},
                                         {"a\nb", false},
                                         {"\x7f", false},
                                         {"\xc3\xa9", false},
                                         {std::string(1, '\0'), false}}) {
    BinaryBody body{{}, {{"x-name", c.value}}};
    if (c.ok)
      EXPECT_EQ(headerArg(body, "x-name"), c.value);
    else
      EXPECT_THROW(headerArg(body, "x-name"), CommandError) << c.value;
  }
}

TEST(CommandSurface, EventsReachCurrentSubscribersOnly) {
  CommandSurface surface;
  std::vector<std::string> seen;
  Subscription a = surface.subscribe("menu", [&](const Json& p) { seen.push_back("a:" + p.get<std::string>()); });
  {
    // Ends with the block, so "find" below reaches only the first listener.
    Subscription b = surface.subscribe("menu", [&](const Json& p) { seen.push_back("b:" + p.get<std::string>()); });
    surface.publish("menu", "new-note");
  }
  surface.publish("menu", "find");
  surface.publish("drag-state", true);
  a.reset();
  surface.publish("menu", "late");
  EXPECT_EQ(seen, (std::vector<std::string>{"a:new-note", "b:new-note", "a:find"}));
}

}  // namespace
}  // namespace kn::host
