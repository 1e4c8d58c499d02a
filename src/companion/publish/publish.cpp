// publish: the plans as events of a CalDAV collection, kept in step.
#include "companion/publish/publish.h"

#include <cstdlib>
#include <map>
#include <ostream>

#include "companion/command_line.h"
#include "companion/libraries/loaded_libraries.h"
#include "companion/publish/publish_record.h"
#include "companion/year/school_calendar.h"
#include "platform/base/text.h"

namespace companion {

using platform::Status;

// ParsePublishArgs must accept the options listed here after the word publish. It does not know
// --table, which stands before that word, and would refuse it as unexpected.
const char* const kPublishHelp =
    "Usage: quillbinder-files [--table PATH] publish URL [--class TEXT] [--from DATE] [--to DATE]\n"
    "                         [--auth-file FILE] [--ca-file FILE] [--create] [--force]\n"
    "                         [--dry-run]\n"
    "\n"
    "Makes the CalDAV calendar collection at URL (https://.../calendars/NAME/plans/) hold\n"
    "exactly the plans that ical exports with the same --class, --from and --to: one event\n"
    "per plan, named after its UID. A plan added or changed since the last publish is sent, an\n"
    "unchanged one is not; the event of a plan that is gone (erased, moved out of --class, or\n"
    "given a new class, lesson or title, which gives it a new UID) is deleted. Events that\n"
    "this program did not make are never touched. An event changed on the server since the\n"
    "last publish is left as it is and reported; --force replaces it. What was published is\n"
    "recorded beside the plan table, so the next publish knows what changed.\n"
    "\n"
    "The user name and password come from ~/.netrc (\"machine HOST login NAME password\n"
    "SECRET\"), or from FILE in the same form; either must be readable by its owner only.\n"
    "They are never given on the command line. The server's certificate is always checked.\n"
    "\n"
    "  --auth-file FILE  the user name and password, in .netrc form\n"
    "  --ca-file FILE    the authority that signed the server's certificate (PEM)\n"
    "  --create          make the collection (MKCALENDAR) when it does not exist\n"
    "  --force           replace or delete events changed on the server\n"
    "  --dry-run         list what would be added, replaced and deleted, and send nothing\n"
    "\n"
    "Exit status 4 when the server cannot be reached or refuses: one line names the server and\n"
    "what it answered; what it had confirmed is recorded, and the next publish goes on from\n"
    "there. Exit status 1 when events changed on the server were left alone.\n";

namespace {

// IsOurs goes by this ending to tell which events on the server may be deleted. If it changed,
// events published under the old ending would no longer be recognised and would stay on the server
// after their plans are gone.
constexpr const char* kOurSuffix = "@quillbinder-files.ics";

// One plan as it would be sent. Compare weighs `digest` against the record to see whether the plan
// changed, and Send puts `body` on the server.
struct LocalEvent {
  std::string name;  // UID.ics
  std::string body;  // the VCALENDAR sent
  std::string digest;
  std::string summary;
};

// kAdd and kReplace are both sent as a PUT; they differ in the precondition, in the counter they
// raise and in the wording of messages.
enum class StepKind { kAdd, kReplace, kDelete };

struct Step {
  StepKind kind;
  std::string name;
  // Empty for kAdd, which makes Put ask for If-None-Match: *, so an event that appeared under the
  // name after the listing is not overwritten.
  std::string etag;  // the server's, for If-Match
  // Points into the vector of local events that Publish holds, so that vector must outlive the
  // plan and must not grow once Compare has run. Null for kDelete, so it may be followed for PUT
  // steps only.
  const LocalEvent* local = nullptr;
  std::string summary;
};

// The names this program gives: the UIDs plan_ical makes, "HEX16-N@quillbinder-files", + ".ics".
bool IsOurs(const std::string& name) {
  // The shortest name is 16 hex digits, "-" and one digit before the suffix, hence 18. The check
  // also keeps the subtraction below from wrapping and the fixed indexes within the string.
  const size_t suffix = std::string(kOurSuffix).size();
  if (name.size() < 18 + suffix || name.compare(name.size() - suffix, suffix, kOurSuffix) != 0) {
    return false;
  }
  for (size_t i = 0; i < 16; ++i) {
    // Lower-case digits only: a name with "A" to "F" is taken for someone else's and is left
    // alone.
    if (std::string("0123456789abcdef").find(name[i]) == std::string::npos) return false;
  }
  if (name[16] != '-') return false;
  // For "0123456789abcdef-12@quillbinder-files.ics", 41 characters with a suffix of 22, this takes
  // 41 - 22 - 17 = 2 characters from index 17: "12".
  const std::string n = name.substr(17, name.size() - suffix - 17);
  return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
}

// A digest of what a plan's event says, less the DTSTAMP that every run renews.
std::string EventDigest(const std::string& body) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\n', at);
    // `end` is one past the newline, so line breaks count in the digest; a last line without one
    // runs to the end of the text.
    end = end == std::string::npos ? body.size() : end + 1;
    // Tested at the start of a line only, so "DTSTAMP:" inside a description does not drop that
    // text from the digest. Were the stamp included, each run would find every plan changed and
    // send it again.
    if (body.compare(at, 8, "DTSTAMP:") != 0) {
      for (size_t i = at; i < end; ++i) {
        h ^= static_cast<unsigned char>(body[i]);
        h *= 1099511628211ull;
      }
    }
    at = end;
  }
  char hex[24];
  // Padded to 16 digits, so that equal hashes give equal strings; `hex` has room for them and the
  // final null.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

Status LocalEvents(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                   std::vector<LocalEvent>* events, PublishResult* result) {
  // Taken once, so the events of one run carry the same stamp.
  const icaltimetype stamp = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  IcalResult counted;
  // The callback can answer only true or false, so its own error is carried out through `built`;
  // returning false ends the walk over the plans.
  Status built = Status::OK();
  Status s = EachPlanEvent(
      fs, files, args, stamp,
      [&](PlanEvent& e) {
        std::unique_ptr<icalcomponent, IcalFree> cal = NewPlanCalendar();
        // release() hands the event to the calendar, which frees it together with itself.
        icalcomponent_add_component(cal.get(), e.event.release());
        char* text = icalcomponent_as_ical_string_r(cal.get());
        if (text == nullptr) {
          built = Status::IOError("libical could not write the event of " + e.summary);
          return false;
        }
        // The text is copied into the LocalEvent before the buffer, which the _r call leaves to
        // the caller, is freed.
        LocalEvent l{e.uid + ".ics", text, "", e.summary + " on " + IsoDate(e.start)};
        icalmemory_free_buffer(text);
        l.digest = EventDigest(l.body);
        events->push_back(std::move(l));
        return true;
      },
      &counted);
  result->undated = counted.undated;
  // An error of the walk itself comes first; `built` matters when the walk ended without one, as
  // after a stop by the callback.
  return s.ok() ? built : s;
}

// The one line for an answer that is not what the request wanted.
Status HttpFailure(const CaldavClient& c, const std::string& what, const DavAnswer& a) {
  const std::string status = "HTTP " + std::to_string(a.status);
  const std::string& host = c.server();
  // Tested for whichever request failed, so a login refused at the first listing and one refused
  // at a later PUT read the same, and `what` is left out.
  if (a.status == 401 || a.status == 403) {
    return Status::IOError(host + ": the server refused the login (" + status +
                           "); check the user name and password given for " + host +
                           " in ~/.netrc or the --auth-file");
  }
  // A redirect is reported and not followed: the target is shown when the server named one, and
  // the user is to publish to that URL directly.
  if (a.status >= 300 && a.status < 400) {
    return Status::IOError(host + ": " + what + " was sent elsewhere (" + status +
                           (a.location.empty() ? "" : ", to " + a.location) +
                           "); publish to the collection's own URL");
  }
  return Status::IOError(host + ": " + what + " answered " + status);
}

struct Plan {
  // In sending order: adds and replacements in the order of the plans, then deletions in the order
  // of their names.
  std::vector<Step> steps;
  // Finished texts for the error output, one for each event left alone. Compare fills in those
  // whose plan is gone; Publish adds the `edited` ones that turn out to differ.
  std::vector<std::string> refusals;
  // Plans whose event was changed on the server: left alone unless it says what the plan says.
  std::vector<Step> edited;
  uint32_t unchanged = 0;
};

// What to send, from the plans, the server's listing and the record of the last publish.
Plan Compare(const std::vector<LocalEvent>& local, const CollectionListing& listing,
             PublishRecord& record, bool force) {
  Plan p;
  std::map<std::string, std::string> server;
  // An event listed without an ETag stays in the map with an empty one: it still exists, so it
  // must not be taken for an add.
  for (const DavMember& m : listing.members) server[m.name] = m.etag;
  const auto& known = record.resources();
  // Changed on the server: we published it, know its ETag, and the server's differs.
  auto edited = [&](const std::string& name, const std::string& etag) {
    auto r = known.find(name);
    // A pending entry or one without an ETag gives nothing to compare with, so it does not count
    // as edited. With "1" recorded and "2" listed, the event does.
    return r != known.end() && !r->second.pending && !r->second.etag.empty() &&
           r->second.etag != etag;
  };
  std::map<std::string, bool> wanted;
  for (const LocalEvent& l : local) {
    wanted[l.name] = true;
    auto on_server = server.find(l.name);
    // The record is not asked here: an event that was published before and then deleted on the
    // server is added again.
    if (on_server == server.end()) {
      p.steps.push_back({StepKind::kAdd, l.name, "", &l, l.summary});
      continue;
    }
    const std::string& etag = on_server->second;
    auto r = known.find(l.name);
    // Three ways out. Edited without --force waits in p.edited for a closer look. Not edited, not
    // pending and with the recorded digest is unchanged. Anything else is replaced, including an
    // edited event under --force even though its plan's digest still matches the record, since the
    // server's copy no longer does.
    if (edited(l.name, etag) && !force) {
      p.edited.push_back({StepKind::kReplace, l.name, etag, &l, l.summary});
    } else if (!edited(l.name, etag) && r != known.end() && !r->second.pending &&
               r->second.digest == l.digest) {
      ++p.unchanged;
      // The ETag was not known after the last PUT; taking it from the listing lets the next run
      // notice a change on the server.
      if (r->second.etag.empty()) record.LearnEtag(l.name, etag);
    } else {
      // Changed here, or ours but unknown to the record (a run stopped before it heard back).
      p.steps.push_back({StepKind::kReplace, l.name, etag, &l, l.summary});
    }
  }
  for (const auto& [name, etag] : server) {
    // Names that IsOurs does not recognise are passed over here, so the deletions below reach none
    // of the events the user or another program put in the collection.
    if (wanted.count(name) || !IsOurs(name)) continue;
    auto r = known.find(name);
    const std::string summary = r != known.end() && !r->second.summary.empty()
                                    ? r->second.summary + " (" + name + ")"
                                    : name;
    // With no plan left there is no text to compare the server's copy with, so this is a refusal
    // at once and not an entry in p.edited.
    if (edited(name, etag) && !force) {
      p.refusals.push_back(summary + ", whose plan is gone; --force deletes it");
    } else {
      p.steps.push_back({StepKind::kDelete, name, etag, nullptr, summary});
    }
  }
  return p;
}

// What a plan's event says, as libical reads it back: the properties this program writes, less
// DTSTAMP, in a fixed order, so that a server that writes the object anew still compares equal.
std::string EventSays(const std::string& ical) {
  std::unique_ptr<icalcomponent, IcalFree> cal(icalparser_parse_string(ical.c_str()));
  // "" stands for text that holds no readable event. An event that merely lacks the properties
  // gives six separators, so the two cannot be confused.
  if (!cal) return "";
  icalcomponent* ev = icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT);
  if (ev == nullptr) return "";
  std::string says;
  for (icalproperty_kind k :
       {ICAL_UID_PROPERTY, ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_SUMMARY_PROPERTY,
        ICAL_DESCRIPTION_PROPERTY, ICAL_TRANSP_PROPERTY}) {
    icalproperty* p = icalcomponent_get_first_property(ev, k);
    const char* v = p != nullptr ? icalproperty_get_value_as_string(p) : nullptr;
    // The separator is added for a missing property too. Without it, a summary "A" with no
    // description would read the same as a description "A" with no summary.
    says += (v != nullptr ? v : "") + std::string("\x1F");
  }
  return says;
}

// A PUT refused for its precondition may be our own: libcurl sends a request again when the
// connection it reused broke off, and the server may have stored the first. The resource is
// ours when it says what we sent; its ETag is then the one to record.
bool StoredAlready(CaldavClient& client, const Step& step, std::string* etag) {
  DavAnswer a;
  if (!client.Get(step.name, &a).ok() || a.status != 200) return false;
  // The test for "" comes first because two unreadable texts would otherwise count as equal.
  // `*etag` is left as it was unless the answer is true.
  if (EventSays(a.body).empty() || EventSays(a.body) != EventSays(step.local->body)) return false;
  *etag = a.etag;
  return true;
}

// Sends the steps one by one, recording each as the server confirms it.
Status Send(CaldavClient& client, const Plan& plan, PublishRecord& record, std::ostream& err,
            PublishResult* result, bool* unknown_etags) {
  for (const Step& step : plan.steps) {
    const auto& known = record.resources();
    auto old = known.find(step.name);
    const bool had = old != known.end();
    // A copy, because the calls on the record below may change or drop the entry; it is put back
    // if the server turns the step down.
    const PublishedResource before = had ? old->second : PublishedResource();
    // Recorded before the request goes out, so a run that stops before the answer leaves a trace
    // of the name for the next one.
    Status s = record.Sending(step.name);
    if (!s.ok()) return s;
    DavAnswer a;
    const bool put = step.kind != StepKind::kDelete;
    s = put ? client.Put(step.name, step.local->body, step.etag, &a)
            : client.Delete(step.name, step.etag, &a);
    // No answer came, so whether the server applied the step is unknown. The entry is left as
    // Sending made it, and the remaining steps are not tried.
    if (!s.ok()) {
      result->server_failed = true;
      return s;
    }
    if (a.status >= 200 && a.status < 300) {
      if (put) {
        // The digest and summary are those of the plan just sent. An answer without an ETag is
        // stored as it is and flagged, so that Publish fetches the listing again at the end.
        s = record.Stored(step.name, {a.etag, step.local->digest, step.local->summary, false});
        *unknown_etags |= a.etag.empty();
        ++(step.kind == StepKind::kAdd ? result->added : result->replaced);
      } else {
        s = record.Removed(step.name);
        ++result->deleted;
      }
    } else if (a.status == 404 && !put) {
      // The aim of the step is met, so it counts as deleted and not as a failure.
      s = record.Removed(step.name);  // gone already
      ++result->deleted;
    } else if (a.status == 412 && put && StoredAlready(client, step, &a.etag)) {
      // Recorded and counted like a 2xx answer, with the ETag that StoredAlready read from its
      // GET.
      s = record.Stored(step.name, {a.etag, step.local->digest, step.local->summary, false});
      ++(step.kind == StepKind::kAdd ? result->added : result->replaced);
    } else if (a.status == 412 || a.status == 404) {
      // Not applied: someone changed it between the listing and now.
      err << "quillbinder-files: publish: changed on the server while publishing: " << step.summary
          << " (" << step.name << "); publish again to see it\n";
      ++result->refused;
      // The entry goes back to what it was before Sending, or goes away if there was none. The run
      // carries on with the next step, as the conflict concerns one event only.
      s = had ? record.Stored(step.name, before) : record.Removed(step.name);
    } else {
      // Any other answer, such as a refused login or a full server, ends the run; what was
      // recorded for earlier steps stays.
      result->server_failed = true;
      const char* verb = step.kind == StepKind::kAdd       ? "the PUT of the new "
                         : step.kind == StepKind::kReplace ? "the PUT of the changed "
                                                           : "the DELETE of the ";
      return HttpFailure(client, verb + std::string("event ") + step.summary, a);
    }
    if (!s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace

bool ParsePublishArgs(const std::vector<std::string>& o, PublishArgs* a, std::string* why,
                      bool* usage) {
  *usage = true;
  std::vector<std::string> ical;
  for (size_t i = 0; i < o.size(); ++i) {
    const std::string& name = o[i];
    const bool valued = name == "--class" || name == "--from" || name == "--to" ||
                        name == "--auth-file" || name == "--ca-file";
    // Checked before any branch takes the value, so each o[++i] below stays within the vector.
    if (valued && i + 1 >= o.size()) {
      *why = "publish: " + name + " needs a value";
      return false;
    }
    if (name == "--auth-file") {
      a->server.auth_file = o[++i];
    } else if (name == "--ca-file") {
      a->server.ca_file = o[++i];
    } else if (valued) {
      // Passed on unread, name and value in order, for ParseIcalArgs to judge. From "--class 7b
      // URL --force" it gets {"--class", "7b"}, while the URL and the flag are kept here.
      ical.push_back(name);
      ical.push_back(o[++i]);
    } else if (name == "--force" || name == "--dry-run" || name == "--create") {
      (name == "--force" ? a->force : name == "--dry-run" ? a->dry_run : a->create) = true;
    } else if (!name.empty() && name[0] != '-' && a->server.url.empty()) {
      a->server.url = name;
    } else if (!name.empty() && name[0] != '-') {
      // Not repeated: a word in the wrong place may be a password.
      *why = "publish: one URL only, and the options named";
      return false;
    } else {
      *why = "publish: unexpected " + name;
      return false;
    }
  }
  if (a->server.url.empty()) {
    *why = "publish: the URL of the calendar collection is missing";
    return false;
  }
  // Runs last, so a missing URL is reported before a bad date, and the final values of `*why` and
  // `*usage` are left to it.
  return ParseIcalArgs(ical, &a->ical, why, usage);
}

Status Publish(platform::FileSystem& fs, const PlanFiles& files, const PublishArgs& args,
               std::ostream& out, std::ostream& err, PublishResult* result) {
  // Must come first: LocalEvents and EventSays call libical.
  Status s = LoadIcal();
  if (!s.ok()) return s;
  std::unique_ptr<CaldavClient> client;
  s = CaldavClient::Open(args.server, &client);
  if (!s.ok()) return s;
  result->server = client->server();
  std::vector<LocalEvent> local;
  // The plans and the record are read before the collection is listed, so a local error ends the
  // run before any event is sent.
  s = LocalEvents(fs, files, args.ical, &local, result);
  if (!s.ok()) return s;
  PublishRecord record;
  // Keyed by both the table and the URL, so one table published to two collections has a record
  // for each.
  s = record.Load(fs, PublishRecord::PathFor(files.table, client->url()), client->url());
  if (!s.ok()) return s;

  DavAnswer a;
  CollectionListing listing;
  s = client->List(&a, &listing);
  // Set ahead of the checks, so that each return from here to the end of them reports a failure of
  // the server; cleared once the listing is accepted.
  result->server_failed = true;
  if (!s.ok()) return s;
  if (a.status == 404 && args.create) {
    if (args.dry_run) {
      out << "would create the calendar collection " << client->url() << "\n";
    } else if (s = client->MakeCalendar(&a); !s.ok()) {
      return s;
    } else if (a.status != 201) {
      return HttpFailure(*client, "the MKCALENDAR of the collection", a);
    }
    // The collection is new, or would be in a dry run, so it is taken as an empty calendar without
    // asking again; Compare then makes every plan an add.
    listing = {true, true, {}};
  } else if (a.status == 404) {
    return Status::IOError(client->server() + ": there is no calendar collection at " +
                           client->url() + " (HTTP 404); make it in the calendar's web page, " +
                           "or give --create");
  } else if (a.status != 207) {
    return HttpFailure(*client, "the listing of the collection (PROPFIND)", a);
  } else if (!listing.found || !listing.is_calendar) {
    return Status::IOError(client->server() + ": " + client->url() +
                           " is not a calendar collection");
  }
  result->server_failed = false;

  Plan plan = Compare(local, listing, record, args.force);
  for (const Step& step : plan.edited) {
    // The record may have missed our own last change (a stop before its answer was written
    // down): an event that says what the plan says is ours, whatever its ETag.
    std::string etag;
    if (StoredAlready(*client, step, &etag)) {
      ++plan.unchanged;
      // A dry run counts the event as unchanged but does not write that into the record.
      if (!args.dry_run) {
        s = record.Stored(step.name, {etag, step.local->digest, step.local->summary, false});
        if (!s.ok()) return s;
      }
    } else {
      plan.refusals.push_back(step.summary + " (" + step.name + "); --force replaces it");
    }
  }
  for (const std::string& r : plan.refusals) {
    err << "quillbinder-files: publish: changed on the server since the last publish: " << r
        << "\n";
  }
  // Assigned before Send, which adds the events refused while sending to this count.
  result->refused = static_cast<uint32_t>(plan.refusals.size());
  result->unchanged = plan.unchanged;
  // Returns before Send and Save; the counters are raised here instead, so PublishSummary can tell
  // what would be done.
  if (args.dry_run) {
    for (const Step& step : plan.steps) {
      const char* verb = step.kind == StepKind::kAdd       ? "add    "
                         : step.kind == StepKind::kReplace ? "replace"
                                                           : "delete ";
      out << verb << "  " << step.summary << "\n";
      ++(step.kind == StepKind::kAdd       ? result->added
         : step.kind == StepKind::kReplace ? result->replaced
                                           : result->deleted);
    }
    return Status::OK();
  }
  bool unknown_etags = false;
  s = Send(*client, plan, record, err, result, &unknown_etags);
  // The outcome of this listing is not kept in `s`: the events are already stored, and an ETag
  // still missing is learned by Compare in the next run.
  if (s.ok() && unknown_etags && client->List(&a, &listing).ok() && a.status == 207) {
    // A server that changes what it stores answers a PUT without an ETag; the listing has it.
    for (const DavMember& m : listing.members) record.LearnEtag(m.name, m.etag);
  }
  // Whatever the server confirmed is kept, also after a failure; the journal holds it either way.
  Status saved = record.Save(fs);
  // The error from sending wins over one from saving, as it tells why the run stopped.
  return s.ok() ? saved : s;
}

std::string PublishSummary(const PublishResult& r, bool dry_run) {
  using platform::Plural;
  // With two added and 30 unchanged on "h:8443" the line reads "h:8443: 2 added, 0 replaced, 0
  // deleted, 30 unchanged, 0 refused"; a dry run says "2 to add" instead.
  std::string s = r.server + ": " + (dry_run ? "dry run, nothing sent: " : "");
  s += std::to_string(r.added) + (dry_run ? " to add, " : " added, ") + std::to_string(r.replaced) +
       (dry_run ? " to replace, " : " replaced, ") + std::to_string(r.deleted) +
       (dry_run ? " to delete, " : " deleted, ") + std::to_string(r.unchanged) + " unchanged, " +
       std::to_string(r.refused) + " refused";
  if (r.undated) s += "; " + Plural(r.undated, "plan", "plans") + " without a START left out";
  return s;
}

}  // namespace companion
