// What publish last put into one calendar collection, kept beside the plan table: per resource
// the ETag the server gave and a digest of what was sent. A journal beside it takes each step
// as the server confirms it (and each change before it is sent), so a run that is stopped at
// any moment leaves enough behind for the next one to finish the work.
#pragma once

#include <map>
#include <string>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

struct PublishedResource {
  std::string etag;     // as the server gave it; empty when it gave none
  std::string digest;   // of the event as sent, less its DTSTAMP
  std::string summary;  // for messages
  // A change was sent and no answer came: what the server holds may be ours or the old one.
  bool pending = false;
};

class PublishRecord {
 public:
  PublishRecord() = default;
  PublishRecord(const PublishRecord&) = delete;
  PublishRecord& operator=(const PublishRecord&) = delete;
  ~PublishRecord();

  // The record's path for the collection `url` of the table at `table`: beside the table,
  // named after it and a digest of the URL. The journal is that path + ".journal".
  static std::string PathFor(const std::string& table, const std::string& url);

  // Takes the journal's lock (Busy while another publish to the same collection runs), reads
  // the record when there is one and replays the journal over it.
  platform::Status Load(platform::FileSystem& fs, const std::string& path, const std::string& url);

  const std::map<std::string, PublishedResource>& resources() const { return resources_; }
  // Each of these is in the journal before it returns.
  platform::Status Sending(const std::string& name);  // a change of `name` goes out now
  platform::Status Stored(const std::string& name, const PublishedResource& r);
  platform::Status Removed(const std::string& name);
  // Sets the ETag of a resource learnt later (a PUT answered without one).
  void LearnEtag(const std::string& name, const std::string& etag);

  // Writes the record whole under a work name, synced, renamed over the old one; then empties
  // the journal.
  platform::Status Save(platform::FileSystem& fs);

 private:
  platform::Status Journal(const std::string& line);
  void Replay(const std::string& line);

  std::string path_, url_;
  int journal_ = -1;
  std::map<std::string, PublishedResource> resources_;
};

}  // namespace companion
