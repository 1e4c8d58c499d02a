// Printer device: appending to a path, or spooling a job for a command.
#include "platform/output/printer_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string PrinterDevice::TargetFromEnvironment() {
  const char* env = std::getenv("QUILLBINDER_PRINTER");
  return env && *env ? std::string(env) : std::string(kDefaultTarget);
}

PrinterDevice::PrinterDevice(std::string target) : target_(std::move(target)) {}

PrinterDevice::~PrinterDevice() { DiscardJob(); }

Status PrinterDevice::Error(const std::string& what) {
  cause_ = what;
  return Status::IOError("printer error: " + target_ + ": " + what);
}

Status PrinterDevice::OpenError(int error) {
  // A path into a folder that is not there says which folder, rather than "no such file".
  if (error == ENOENT && !is_pipe()) {
    const size_t slash = target_.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : target_.substr(0, std::max<size_t>(slash, 1));
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return Error("no such folder: " + dir);
  }
  return Error(std::strerror(error));
}

void PrinterDevice::CloseFd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!pdf_temp_.empty()) ::unlink(pdf_temp_.c_str());
  pdf_temp_.clear();
}

bool PrinterDevice::pdf_per_job() const {
  if (is_pipe()) return false;
  return (!target_.empty() && target_.back() == '/') || target_.find("%n") != std::string::npos;
}

std::string PrinterDevice::PdfPath() const {
  if (!pdf_per_job()) return target_;
  auto taken = [](const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  };
  if (target_.back() == '/') {
    std::string stem = target_ + job_name_;
    std::string path = stem + ".pdf";
    for (int n = 2; taken(path); ++n) path = stem + " (" + std::to_string(n) + ").pdf";
    return path;
  }
  size_t at = target_.find("%n");
  for (int n = 1;; ++n) {
    std::string path = target_.substr(0, at) + std::to_string(n) + target_.substr(at + 2);
    if (!taken(path)) return path;
  }
}

bool PrinterDevice::is_pdf() const {
  if (pdf_per_job()) return true;
  if (is_pipe() || target_.size() < 4) return false;
  std::string ext = target_.substr(target_.size() - 4);
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext == ".pdf";
}

Status PrinterDevice::Open() {
  if (fd_ >= 0) return Status::OK();
  if (is_pdf()) {
    // The temporary file sits in the directory of the PDF, so the rename stays in one file system.
    std::string temp = pdf_per_job() ? target_.substr(0, target_.rfind('/') + 1) + ".qb-pdf-XXXXXX"
                                     : target_ + ".XXXXXX";
    fd_ = ::mkstemp(temp.data());
    if (fd_ < 0) return OpenError(errno);
    pdf_temp_ = temp;
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    // mkstemp makes the file private; the finished PDF is an ordinary file of the user's.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    job_.clear();
    return Status::OK();
  }
  if (is_pipe()) {
    std::FILE* spool = std::tmpfile();
    if (spool) {
      fd_ = ::dup(fileno(spool));
      std::fclose(spool);
    }
  } else {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  }
  return fd_ >= 0 ? Status::OK() : OpenError(errno);
}

Status PrinterDevice::SendPending() {
  if (pending_.empty()) return Status::OK();
  if (Status s = Open(); !s.ok()) return s;
  if (is_pdf()) {
    job_.append(pending_);
    pending_.clear();
    return Status::OK();
  }
  size_t sent = 0;
  while (sent < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + sent, pending_.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = n < 0 ? std::strerror(errno) : "device took nothing";
      pending_.erase(0, sent);
      // A path is opened afresh on the retry, as a printer that went off line must be.
      if (!is_pipe()) CloseFd();
      return Error(why);
    }
    sent += static_cast<size_t>(n);
  }
  pending_.clear();
  return Status::OK();
}

Status PrinterDevice::Write(std::string_view bytes) {
  pending_.append(bytes);
  return SendPending();
}

Status PrinterDevice::EndJob(const KeepGoing& keep_going) {
  cancelled_ = false;
  if (Status s = SendPending(); !s.ok()) return s;
  if (fd_ < 0) return Status::OK();
  if (is_pdf()) return WritePdf();
  if (!is_pipe()) {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? Status::OK() : Error(std::strerror(errno));
  }
  Status s = FeedCommand(keep_going);
  if (s.ok()) {
    CloseFd();
  } else if (cancelled_) {
    DiscardJob();
  }
  return s;
}

namespace {

// Stops a command and everything it started, and collects it.
void StopCommand(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Status PrinterDevice::FeedCommand(const KeepGoing& keep_going) {
  const std::string command = target_.substr(1);
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return Error(std::strerror(errno));
  const uint64_t total = static_cast<uint64_t>(end);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Error(std::strerror(errno));
  // The command reads the job as its standard input; its output is not the screen's. It runs in
  // a process group of its own, so that stopping it stops what it started.
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    cause_ = "cannot start " + command;
    return Status::IOError("printer error: " + cause_);
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(pipe_fds[0], STDIN_FILENO);
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::setpgid(pid, pid);
  // The read end stays open here too: what is left in the pipe when the command ends is what
  // it did not take, and writing never raises SIGPIPE.
  const int unread_fd = pipe_fds[0];
  const int feed_fd = pipe_fds[1];
  ::fcntl(feed_fd, F_SETFL, ::fcntl(feed_fd, F_GETFL) | O_NONBLOCK);
  int feed = feed_fd;
  auto unread = [unread_fd] {
    int n = 0;
    return ::ioctl(unread_fd, FIONREAD, &n) == 0 ? static_cast<uint64_t>(n) : 0;
  };
  auto finish = [&](Status s) {
    if (feed >= 0) ::close(feed);
    ::close(unread_fd);
    return s;
  };

  uint64_t written = 0, taken = 0;
  std::string chunk;
  size_t chunk_at = 0;
  double last_progress = Seconds();
  int status = 0;
  for (;;) {
    // As much of the job as the pipe takes now.
    while (feed >= 0 && written < total) {
      if (chunk_at == chunk.size()) {
        chunk.resize(static_cast<size_t>(std::min<uint64_t>(65536, total - written)));
        ssize_t got = ::pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(written));
        if (got <= 0) {
          StopCommand(pid);
          return finish(Error(got < 0 ? std::strerror(errno) : "the spooled job is short"));
        }
        chunk.resize(static_cast<size_t>(got));
        chunk_at = 0;
      }
      ssize_t n = ::write(feed, chunk.data() + chunk_at, chunk.size() - chunk_at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;  // full for now
      chunk_at += static_cast<size_t>(n);
      written += static_cast<uint64_t>(n);
    }
    if (feed >= 0 && written == total) {
      ::close(feed);  // the command sees the end of the job
      feed = -1;
    }
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    uint64_t now_taken = written - unread();
    if (now_taken != taken) {
      taken = now_taken;
      last_progress = Seconds();
    }
    bool go_on = true;
    try {
      go_on = !keep_going || keep_going();
    } catch (...) {
      StopCommand(pid);                    // the program ends (a hang-up): the command goes with it
      finish(Status::OK()).IgnoreError();  // only the descriptors close; the exception goes on
      throw;
    }
    if (!go_on) {
      StopCommand(pid);
      cancelled_ = true;
      cause_.clear();
      return finish(Status::IOError("printer error: " + command + ": given up"));
    }
    // A command that has taken everything may take its time to finish; one that leaves the
    // job lying is a printer that is not ready.
    if (taken < total && Seconds() - last_progress > stall_seconds_) {
      StopCommand(pid);
      return finish(Error("took nothing for " + std::to_string(static_cast<int>(stall_seconds_)) +
                          " seconds"));
    }
    struct pollfd p = {feed, POLLOUT, 0};
    ::poll(&p, feed >= 0 && written < total ? 1 : 0, 20);
  }
  uint64_t left = unread();
  Status result = Status::OK();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string program = command.substr(0, command.find(' '));
    cause_ = WIFEXITED(status)
                 ? program + " exited with status " + std::to_string(WEXITSTATUS(status))
                 : program + " ended by signal " + std::to_string(WTERMSIG(status));
    result = Status::IOError("printer error: " + command + " failed: " + cause_);
  } else if (written < total || left > 0) {
    result = Error("took only " + std::to_string(written - left) + " of " + std::to_string(total) +
                   " bytes");
  }
  return finish(result);
}

void PrinterDevice::DiscardJob() {
  CloseFd();
  pending_.clear();
  job_.clear();
}

Status PrinterDevice::WritePdf() {
  std::string pdf;
  if (Status s = RenderPdf(job_, codes_, PaperFromEnvironment(), &pdf); !s.ok())
    return Error(s.message());
  // A retry writes the whole document again from the start of the temporary file.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    return Error(std::strerror(errno));
  size_t sent = 0;
  while (sent < pdf.size()) {
    ssize_t n = ::write(fd_, pdf.data() + sent, pdf.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error(n < 0 ? std::strerror(errno) : "file took nothing");
    sent += static_cast<size_t>(n);
  }
  if (::fsync(fd_) != 0) return Error(std::strerror(errno));
  std::string path = PdfPath();
  if (pdf_per_job()) {
    // A job of its own takes a name nobody has: link fails rather than replace a file that
    // appeared meanwhile.
    while (::link(pdf_temp_.c_str(), path.c_str()) != 0) {
      if (errno != EEXIST) return Error(path + ": " + std::strerror(errno));
      path = PdfPath();
    }
    ::unlink(pdf_temp_.c_str());
  } else if (::rename(pdf_temp_.c_str(), path.c_str()) != 0) {
    return Error(std::strerror(errno));
  }
  last_pdf_ = path;
  pdf_temp_.clear();  // it is the PDF file now
  CloseFd();
  job_.clear();
  return Status::OK();
}

}  // namespace platform
