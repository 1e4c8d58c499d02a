// publish: keeps a CalDAV calendar collection holding exactly the plans that ical exports with
// the same options, one resource per plan named after its UID.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "companion/files/plan_files.h"
#include "companion/publish/caldav_client.h"
#include "companion/views/plan_ical.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

extern const char* const kPublishHelp;

struct PublishArgs {
  IcalArgs ical;  // --class, --from, --to as for ical (no --output)
  ServerOptions server;
  bool force = false;
  bool dry_run = false;
  bool create = false;
};

// Reads the options after "publish"; as ParseIcalArgs.
bool ParsePublishArgs(const std::vector<std::string>& options, PublishArgs* args, std::string* why,
                      bool* usage);

struct PublishResult {
  uint32_t added = 0, replaced = 0, deleted = 0, unchanged = 0, refused = 0;
  uint32_t undated = 0;
  std::string server;          // "host:port", for the summary
  bool server_failed = false;  // the failure returned is the server's (or the way to it)
};

// Compares the chosen plans with the collection and the record of the last publish to it, and
// sends what differs: a PUT for each plan added or changed, a DELETE for each resource of ours
// whose plan is gone; a resource changed on the server since is refused (and reported on
// `err`) unless args.force. With args.dry_run, writes what it would do on `out` and sends
// nothing that changes the server. The record is kept for every change the server confirmed,
// also when a later one fails. InvalidArgument for a bad option or credentials file; Busy
// while another publish to the collection runs; otherwise a failure of the server (with
// result->server_failed) or of the local files, one line naming it.
platform::Status Publish(platform::FileSystem& fs, const PlanFiles& files, const PublishArgs& args,
                         std::ostream& out, std::ostream& err, PublishResult* result);

// "HOST: 3 added, 1 replaced, 0 deleted, 40 unchanged, 0 refused" (as "to add" ... for a dry run).
std::string PublishSummary(const PublishResult& result, bool dry_run);

}  // namespace companion
