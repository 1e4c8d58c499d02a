// CalDAV requests through libcurl; multistatus answers through libxml2.
#include "companion/publish/caldav_client.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "companion/libraries/loaded_libraries.h"

namespace companion {

using platform::Status;

namespace {

// Elements are matched by these namespace names and not by prefix, because each server picks its
// own prefixes: d:href, D:href and a plain href under a default namespace all count as the same
// element.
constexpr const char* kDavNs = "DAV:";
constexpr const char* kCaldavNs = "urn:ietf:params:xml:ns:caldav";
// An answer larger than this is not a calendar collection's listing.
constexpr size_t kMaxAnswer = 64u << 20;

// This deleter and the two after it let unique_ptr own handles of the C libraries, so the many
// early returns below free them.
struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// An element without a namespace never matches. The type test comes first because child lists also
// hold text nodes, such as the line breaks between elements.
bool Is(const xmlNode* n, const char* ns, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->ns != nullptr && n->ns->href != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Looks at direct children only and takes the first match; null when there is none, which callers
// must test.
const xmlNode* Child(const xmlNode* n, const char* ns, const char* name) {
  for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
    if (Is(c, ns, name)) return c;
  }
  return nullptr;
}

// Joins the text of the node and all its descendants, then trims it, since servers may indent
// their XML. The buffer from libxml2 is a copy this function has to free.
std::string TextOf(const xmlNode* n) {
  xmlChar* t = xmlNodeGetContent(n);
  std::string s = t != nullptr ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  const size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Turns %XX escapes into bytes: "a%20b.ics" becomes "a b.ics". The length comes back in n, so a
// decoded zero byte does not end the string early. When libcurl returns nothing, the text is
// passed on undecoded.
std::string Unescape(const std::string& s) {
  int n = 0;
  char* u = curl_easy_unescape(nullptr, s.c_str(), static_cast<int>(s.size()), &n);
  if (u == nullptr) return s;
  std::string out(u, static_cast<size_t>(n));
  curl_free(u);
  return out;
}

// The decoded path of an href, which may be a whole URL.
std::string HrefPath(std::string href) {
  const size_t scheme = href.find("://");
  if (scheme != std::string::npos) {
    const size_t slash = href.find('/', scheme + 3);
    href = slash == std::string::npos ? "/" : href.substr(slash);
  }
  return Unescape(href);
}

// The properties of one response that came with status 200.
void ReadResponse(const xmlNode* response, bool* is_calendar, std::string* etag) {
  // A server groups properties by outcome, one propstat for each status, so those it lacks come in
  // a separate block with 404. Only blocks whose status line holds " 200", as in "HTTP/1.1 200
  // OK", are read; with none, the outputs keep the values the caller set.
  for (const xmlNode* ps = response->children; ps != nullptr; ps = ps->next) {
    if (!Is(ps, kDavNs, "propstat")) continue;
    const xmlNode* status = Child(ps, kDavNs, "status");
    const xmlNode* prop = Child(ps, kDavNs, "prop");
    if (status == nullptr || prop == nullptr || TextOf(status).find(" 200") == std::string::npos) {
      continue;
    }
    if (const xmlNode* e = Child(prop, kDavNs, "getetag")) *etag = TextOf(e);
    if (const xmlNode* t = Child(prop, kDavNs, "resourcetype")) {
      if (Child(t, kCaldavNs, "calendar") != nullptr) *is_calendar = true;
    }
  }
}

// libcurl hands over the body in pieces. Returning fewer bytes than were given makes it abort the
// transfer, so an oversized answer ends in Request as an IOError. The test precedes the append, so
// the body never grows past kMaxAnswer.
size_t CollectBody(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() + size * n > kMaxAnswer) return 0;
  body->append(data, size * n);
  return size * n;
}

size_t CollectHeader(char* data, size_t size, size_t n, void* user) {
  auto* answer = static_cast<DavAnswer*>(user);
  std::string line(data, size * n);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    const size_t a = value.find_first_not_of(" \t"), b = value.find_last_not_of(" \t\r\n");
    value = a == std::string::npos ? "" : value.substr(a, b - a + 1);
    if (name == "etag") answer->etag = value;
    if (name == "location") answer->location = value;
  } else if (line.rfind("HTTP/", 0) == 0) {
    answer->etag.clear();  // a new answer (after a 100 Continue) starts afresh
    answer->location.clear();
  }
  return size * n;
}

// An absent part and a failed lookup both give "". With flags 0 libcurl adds no default port and
// decodes nothing, so the port is empty unless the URL spells it out, and the path keeps its
// escapes.
std::string UrlPart(CURLU* u, CURLUPart part) {
  char* v = nullptr;
  if (curl_url_get(u, part, &v, 0) != CURLUE_OK || v == nullptr) return "";
  std::string s(v);
  curl_free(v);
  return s;
}

}  // namespace

// Any read, write or execute bit for group or others counts. Mode 0640 has 040 set for the group
// and none for others, so the message names the group; when both have bits, it names other users.
// `why` is set only when the result is true.
bool OpenToOthers(uint32_t mode, std::string* why) {
  const bool group = (mode & 070) != 0, others = (mode & 07) != 0;
  if (!group && !others) return false;
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", mode & 07777);
  *why = std::string("can be read or changed by ") + (others ? "other users" : "its group") +
         " (mode " + octal + "); make it private with chmod 600";
  return true;
}

// Sorts each response by its path: the collection itself or a direct member. For the base
// "/cal/work/", "/cal/work/a.ics" is the member "a.ics", while "/cal/work/sub/x.ics" is skipped
// for its further slash. Nothing resets `listing`, so the caller passes a fresh one; `found` stays
// as passed when the server does not name the collection.
Status ParseMultistatus(std::string_view xml, const std::string& collection_path,
                        CollectionListing* listing) {
  if (Status s = LoadXml(); !s.ok()) return s;
  if (Status s = LoadCurl(); !s.ok()) return s;  // for the hrefs' escapes
  // XML_PARSE_NONET keeps the parser from fetching anything over the network, and the other two
  // flags stop libxml2 from printing its own messages. Malformed XML may give no document, which
  // is reported below as Corruption. The nodes belong to `doc`, which has to outlive their use.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "multistatus.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr || !Is(root, kDavNs, "multistatus")) {
    return Status::Corruption("the server's answer is not a WebDAV multistatus");
  }
  // Both sides are compared decoded, because the server may escape characters differently from the
  // URL the user gave.
  std::string base = Unescape(collection_path);
  if (base.empty() || base.back() != '/') base += '/';
  for (const xmlNode* r = root->children; r != nullptr; r = r->next) {
    if (!Is(r, kDavNs, "response")) continue;
    const xmlNode* href = Child(r, kDavNs, "href");
    if (href == nullptr) continue;
    std::string path = HrefPath(TextOf(href));
    bool is_calendar = false;
    std::string etag;
    ReadResponse(r, &is_calendar, &etag);
    // The second test accepts a server that names the collection without its final slash.
    if (path == base || path + "/" == base) {
      listing->found = true;
      listing->is_calendar = is_calendar;
    } else if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
               path.find('/', base.size()) == std::string::npos) {
      listing->members.push_back({path.substr(base.size()), etag});
    }
  }
  return Status::OK();
}

// Checks everything that can be checked without the network, then creates the curl handle. `*out`
// is set only on success; on any earlier return the half-built client is destroyed.
Status CaldavClient::Open(const ServerOptions& options, std::unique_ptr<CaldavClient>* out) {
  // Both libraries are asked for before anything is sent: the answers are read with libxml2.
  if (Status s = LoadCurl(); !s.ok()) return s;
  if (Status s = LoadXml(); !s.ok()) return s;
  // With flags 0 libcurl does not guess a scheme, so "host/cal" is refused here as not a URL.
  std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, options.url.c_str(), 0) != CURLUE_OK) {
    return Status::InvalidArgument("\"" + options.url + "\" is not a URL");
  }
  const std::string scheme = UrlPart(u.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    return Status::InvalidArgument("the URL must begin with https:// (or http://)");
  }
  if (!UrlPart(u.get(), CURLUPART_USER).empty() || !UrlPart(u.get(), CURLUPART_PASSWORD).empty()) {
    // Said without the URL, which holds the secret.
    return Status::InvalidArgument(
        "the URL holds a user name or password; give them in ~/.netrc or an --auth-file, "
        "never on the command line");
  }
  // MemberUrl appends names to the end of the URL, so a query or fragment there would swallow
  // them.
  if (!UrlPart(u.get(), CURLUPART_QUERY).empty() || !UrlPart(u.get(), CURLUPART_FRAGMENT).empty()) {
    return Status::InvalidArgument("the URL of a calendar collection has no ? or # part");
  }
  std::unique_ptr<CaldavClient> c(new CaldavClient());
  c->path_ = UrlPart(u.get(), CURLUPART_PATH);
  if (c->path_.empty() || c->path_.back() != '/') c->path_ += '/';
  curl_url_set(u.get(), CURLUPART_PATH, c->path_.c_str(), 0);
  c->url_ = UrlPart(u.get(), CURLUPART_URL);
  c->server_ = UrlPart(u.get(), CURLUPART_HOST);
  const std::string port = UrlPart(u.get(), CURLUPART_PORT);
  if (!port.empty()) c->server_ += ":" + port;

  std::string netrc = options.auth_file;
  // A file the user named must exist, while a missing ~/.netrc is no error: netrc_ then stays
  // empty and requests go out without credentials.
  const bool given = !netrc.empty();
  if (!given && !options.home.empty()) netrc = options.home + "/.netrc";
  struct stat st;
  if (!netrc.empty() && ::stat(netrc.c_str(), &st) == 0) {
    std::string why;
    if (!S_ISREG(st.st_mode)) return Status::InvalidArgument(netrc + ": is not a regular file");
    if (OpenToOthers(st.st_mode, &why)) {
      return Status::InvalidArgument(netrc + ": holds a password but " + why);
    }
    c->netrc_ = netrc;
  } else if (given) {
    return Status::InvalidArgument(netrc + ": " + std::strerror(errno));
  }
  c->ca_file_ = options.ca_file;
  // Checked now so that the message names the file, before any request is tried.
  if (!c->ca_file_.empty() && ::stat(c->ca_file_.c_str(), &st) != 0) {
    return Status::InvalidArgument(c->ca_file_ + ": " + std::strerror(errno));
  }
  c->curl_ = curl_easy_init();
  if (c->curl_ == nullptr) return Status::IOError("libcurl could not start");
  *out = std::move(c);
  return Status::OK();
}

// The handle can be null here, because Open drops a client when curl_easy_init fails.
CaldavClient::~CaldavClient() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// The reverse of the decoding in ParseMultistatus: "a b.ics" becomes "a%20b.ics". A slash in the
// name is escaped too, so it cannot lead into another folder.
std::string CaldavClient::MemberUrl(const std::string& name) const {
  char* e =
      curl_easy_escape(static_cast<CURL*>(curl_), name.c_str(), static_cast<int>(name.size()));
  std::string url = url_ + (e != nullptr ? e : name);
  curl_free(e);
  return url;
}

// Every method of the client goes through here. A failed Status means that no complete answer
// came; an HTTP refusal such as 404 or 412 returns OK, so callers must look at answer->status.
Status CaldavClient::Request(const char* method, const std::string& url,
                             const std::vector<std::string>& headers, const std::string& body,
                             DavAnswer* answer) {
  CURL* c = static_cast<CURL*>(curl_);
  // The reset also clears every option, so nothing of a PUT carries over into the next GET, and
  // each option has to be set again below.
  curl_easy_reset(c);  // keeps the open connection
  *answer = DavAnswer();
  char error[CURL_ERROR_SIZE] = "";
  std::unique_ptr<curl_slist, SlistFree> list;
  // curl_slist_append returns the head of the list, usually the same pointer it was given. Without
  // release(), reset would free the list that is still in use.
  for (const std::string& h : headers) list.reset(curl_slist_append(list.release(), h.c_str()));
  // An empty value removes the header. Otherwise libcurl may announce a larger body with "Expect:
  // 100-continue" and wait for the server's go-ahead.
  list.reset(curl_slist_append(list.release(), "Expect:"));
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // This chooses only whether a body is sent; CURLOPT_CUSTOMREQUEST then replaces the verb.
  // PROPFIND and PUT thus travel as a POST with another name, DELETE as a GET. For a POST libcurl
  // would add a form Content-Type, so callers with a body pass their own.
  if (body.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    // The size is given explicitly, so libcurl does not look for a terminating zero. It does not
    // copy the body, which must stay alive until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  if (!netrc_.empty()) {
    curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    curl_easy_setopt(c, CURLOPT_NETRC_FILE, netrc_.c_str());
    // Basic is sent with the first request, so every change costs one round trip; the
    // certificate check keeps it from anyone but the server.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  if (!ca_file_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A redirect is not followed: the caller gets the 3xx status, with its target in
  // answer->location.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Gives up when less than one byte a second arrives for 120 seconds. There is no limit on the
  // total time, so a long but moving transfer can finish.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quillbinder-files");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer->body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, answer);
  ++requests_;
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The error buffer usually says more than the general text for the code, but libcurl may leave
    // it empty.
    std::string why = error[0] != '\0' ? error : curl_easy_strerror(rc);
    if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE) {
      why += "; the certificate is not trusted (--ca-file names the authority that signed it)";
    } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
               rc == CURLE_OPERATION_TIMEDOUT) {
      why = "cannot reach the server (" + why + ")";
    } else if (rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
               rc == CURLE_PARTIAL_FILE) {
      why = "the server broke off (" + why + ")";
    }
    return Status::IOError(server_ + ": " + why);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer->status);
  return Status::OK();
}

// Depth 1 asks for the collection and its direct members, the two cases ParseMultistatus tells
// apart. Any status but 207 returns OK with `listing` untouched, so the caller must check the
// status before trusting the listing.
Status CaldavClient::List(DavAnswer* answer, CollectionListing* listing) {
  static const std::string kBody =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>\n";
  Status s = Request("PROPFIND", url_, {"Depth: 1", "Content-Type: application/xml; charset=utf-8"},
                     kBody, answer);
  if (!s.ok() || answer->status != 207) return s;
  s = ParseMultistatus(answer->body, path_, listing);
  return s.ok() ? s : Status::Corruption(server_ + ": " + s.message());
}

// The condition guards against overwriting someone else's change. Without an etag the member may
// only be created; with one, it is replaced only while the server still holds that version.
// Otherwise the server answers 412, which arrives in answer->status.
Status CaldavClient::Put(const std::string& name, const std::string& ical, const std::string& etag,
                         DavAnswer* answer) {
  return Request("PUT", MemberUrl(name),
                 {"Content-Type: text/calendar; charset=utf-8",
                  etag.empty() ? std::string("If-None-Match: *") : "If-Match: " + etag},
                 ical, answer);
}

Status CaldavClient::Get(const std::string& name, DavAnswer* answer) {
  return Request("GET", MemberUrl(name), {}, "", answer);
}

// With an empty etag no condition is sent, and the member is deleted whatever its version.
Status CaldavClient::Delete(const std::string& name, const std::string& etag, DavAnswer* answer) {
  std::vector<std::string> headers;
  if (!etag.empty()) headers.push_back("If-Match: " + etag);
  return Request("DELETE", MemberUrl(name), headers, "", answer);
}

// Creates the collection at the client's own URL and declares that it takes events only. A
// refusal, for instance because it already exists, shows in answer->status and not in the Status.
Status CaldavClient::MakeCalendar(DavAnswer* answer) {
  static const std::string kBody =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:set><d:prop>"
      "<d:displayname>Lesson plans</d:displayname>"
      "<c:supported-calendar-component-set><c:comp name=\"VEVENT\"/>"
      "</c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>\n";
  return Request("MKCALENDAR", url_, {"Content-Type: application/xml; charset=utf-8"}, kBody,
                 answer);
}

}  // namespace companion
