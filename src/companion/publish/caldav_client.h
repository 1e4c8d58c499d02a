// The few CalDAV requests publish makes of one calendar collection (RFC 4791 over WebDAV,
// RFC 4918), through libcurl, and the reading of their multistatus answers through libxml2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

namespace companion {

// Where the collection is and how to log in. Credentials are never part of these: they come
// from a file in .netrc form that libcurl reads.
struct ServerOptions {
  std::string url;        // the collection; a missing final "/" is added
  std::string auth_file;  // .netrc form; empty: ~/.netrc when it exists, else no login
  std::string ca_file;    // the authority that signs the server's certificate; empty: the system's
  std::string home;       // where ~/.netrc is looked for
};

// The answer to one request. Transport failures are a Status instead.
struct DavAnswer {
  long status = 0;
  std::string etag;      // the ETag header, as sent
  std::string location;  // the Location header of a redirect
  std::string body;
};

// One member of the collection: its name (the last segment of its path, percent-decoded) and
// its ETag.
struct DavMember {
  std::string name;
  std::string etag;
};

// What a PROPFIND of depth 1 tells of the collection.
struct CollectionListing {
  bool found = false;        // the collection itself answered
  bool is_calendar = false;  // and is a calendar collection
  std::vector<DavMember> members;
};

// Reads a multistatus answer to a PROPFIND of the collection at `collection_path` (an absolute,
// percent-encoded path ending in "/"). Hrefs may be paths or whole URLs, encoded or not.
// Corruption when the text is not a multistatus.
platform::Status ParseMultistatus(std::string_view xml, const std::string& collection_path,
                                  CollectionListing* listing);

// True when an owner-only file is required and `mode` lets group or others read or change it;
// `*why` then says who.
bool OpenToOthers(uint32_t mode, std::string* why);

class CaldavClient {
 public:
  // Checks the URL (http or https, no user name or password in it) and the credentials file
  // (a regular file that only its owner may read or change); InvalidArgument with the reason.
  static platform::Status Open(const ServerOptions& options, std::unique_ptr<CaldavClient>* out);
  ~CaldavClient();

  // "host" or "host:port", for messages.
  const std::string& server() const { return server_; }
  const std::string& url() const { return url_; }
  uint32_t requests() const { return requests_; }

  // PROPFIND, depth 1, of the resource types and ETags. `*listing` is filled in on a 207.
  platform::Status List(DavAnswer* answer, CollectionListing* listing);
  // PUT of an iCalendar object as the member `name`: with If-Match `etag`, or If-None-Match: *
  // when `etag` is empty.
  platform::Status Put(const std::string& name, const std::string& ical, const std::string& etag,
                       DavAnswer* answer);
  // GET of the member `name`.
  platform::Status Get(const std::string& name, DavAnswer* answer);
  // DELETE of the member `name`, with If-Match `etag` (none when it is empty).
  platform::Status Delete(const std::string& name, const std::string& etag, DavAnswer* answer);
  // MKCALENDAR of the collection, named "Lesson plans", for events.
  platform::Status MakeCalendar(DavAnswer* answer);

 private:
  CaldavClient() = default;
  platform::Status Request(const char* method, const std::string& url,
                           const std::vector<std::string>& headers, const std::string& body,
                           DavAnswer* answer);
  std::string MemberUrl(const std::string& name) const;

  void* curl_ = nullptr;  // the CURL handle, kept for its open connection
  std::string url_, path_, server_, netrc_, ca_file_;
  uint32_t requests_ = 0;
};

}  // namespace companion
