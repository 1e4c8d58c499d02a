/*
 * Checks the two free functions of the CalDAV client that need no server: the reading of a
 * multistatus answer and the test of a file's mode bits. Response and Multistatus build the XML as
 * strings, so that a case states just its hrefs and properties. The tables then run through one
 * loop per test, which prints the failing input. CaldavClient itself is not exercised here.
 */
#include "companion/publish/caldav_client.h"

#include <gtest/gtest.h>

namespace companion {
namespace {

// `props` goes in as raw XML and `status` is that of the propstat, not of the whole response, so a
// case can report a property as missing while the resource itself is listed.
std::string Response(const std::string& href, const std::string& props,
                     const std::string& status = "HTTP/1.1 200 OK") {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props +
         "</d:prop><d:status>" + status + "</d:status></d:propstat></d:response>";
}

// Declares the prefixes d and cal that the fragments from Response use; without this wrapper they
// would not be namespace-valid XML.
std::string Multistatus(const std::string& responses) {
  return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
         "xmlns:cal=\"urn:ietf:params:xml:ns:caldav\">" +
         responses + "</d:multistatus>";
}

const std::string kCalendar =
    Response("/dav/cal/plans/", "<d:resourcetype><d:collection/><cal:calendar/></d:resourcetype>");

TEST(ParseMultistatusTest, MembersAreNamedByTheirDecodedLastSegmentWhateverTheHrefForm) {
  struct Case {
    std::string responses;
    bool found, is_calendar;
    std::vector<std::string> members;  // "name etag"
  } cases[] = {
      {kCalendar +
           Response("/dav/cal/plans/a-0%40quillbinder-files.ics", "<d:getetag>\"1\"</d:getetag>"),
       true,
       true,
       {"a-0@quillbinder-files.ics \"1\""}},
      // Whole URLs, and the collection named without its final slash.
      {Response("https://h:8443/dav/cal/plans",
                "<d:resourcetype><cal:calendar/></d:resourcetype>") +
           Response("https://h:8443/dav/cal/plans/x%20y.ics", "<d:getetag>W/\"2\"</d:getetag>"),
       true,
       true,
       {"x y.ics W/\"2\""}},
      // Not a calendar; a sub-collection and a resource elsewhere are no members; a property
      // reported missing (404) is no ETag.
      {Response("/dav/cal/plans/", "<d:resourcetype><d:collection/></d:resourcetype>") +
           Response("/dav/cal/plans/inbox/", "<d:getetag>\"3\"</d:getetag>") +
           Response("/dav/cal/other/b.ics", "<d:getetag>\"4\"</d:getetag>") +
           Response("/dav/cal/plans/c.ics", "<d:getetag>\"5\"</d:getetag>",
                    "HTTP/1.1 404 Not Found"),
       true,
       false,
       {"c.ics "}},
      {Response("/elsewhere/", ""), false, false, {}},
  };
  for (const Case& c : cases) {
    CollectionListing listing;
    // ASSERT rather than EXPECT: after a failed parse the listing has nothing worth comparing.
    ASSERT_TRUE(ParseMultistatus(Multistatus(c.responses), "/dav/cal/plans/", &listing).ok());
    EXPECT_EQ(listing.found, c.found) << c.responses;
    EXPECT_EQ(listing.is_calendar, c.is_calendar) << c.responses;
    std::vector<std::string> members;
    // A member without an ETag keeps the separating space, which is why the case with the 404
    // property expects "c.ics " and not "c.ics".
    for (const DavMember& m : listing.members) members.push_back(m.name + " " + m.etag);
    EXPECT_EQ(members, c.members) << c.responses;
  }
}

TEST(ParseMultistatusTest, AnAnswerThatIsNoMultistatusIsRefused) {
  // In turn: no text, a well-formed page with another root, a multistatus cut off before its end
  // tag, and the right root name outside the DAV: namespace.
  for (const char* text : {"", "<html><body>Log in</body></html>",
                           "<d:multistatus xmlns:d=\"DAV:\">", "<multistatus/>"}) {
    CollectionListing listing;
    EXPECT_EQ(ParseMultistatus(text, "/p/", &listing).code(), platform::Status::Code::kCorruption)
        << text;
  }
}

TEST(OpenToOthersTest, OnlyAFileOfItsOwnerAloneIsPrivate) {
  struct Case {
    uint32_t mode;
    const char* why;  // empty: private
  } cases[] = {
      {0100600, ""},
      {0100400, ""},
      {0100640, "can be read or changed by its group (mode 0640); make it private with chmod 600"},
      {0100604,
       "can be read or changed by other users (mode 0604); make it private with chmod 600"},
      {0100620, "can be read or changed by its group (mode 0620); make it private with chmod 600"}};
  for (const Case& c : cases) {
    std::string why;
    // The expected text doubles as the expected result: an empty `why` means false. The modes
    // carry the regular-file bit 0100000, which the message must leave out, so 0100640 is reported
    // as 0640.
    EXPECT_EQ(OpenToOthers(c.mode, &why), c.why[0] != '\0') << std::oct << c.mode;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace companion
