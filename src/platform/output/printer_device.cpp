// Printer device: appending to a path, or spooling a job for a command.
#include "platform/output/printer_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

Status PrinterDevice::Error(const std::string& what) const {
  return Status::IOError("printer error: " + target_ + ": " + what);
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
    if (fd_ < 0) return Error(std::strerror(errno));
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
  return fd_ >= 0 ? Status::OK() : Error(std::strerror(errno));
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

Status PrinterDevice::EndJob() {
  if (Status s = SendPending(); !s.ok()) return s;
  if (fd_ < 0) return Status::OK();
  if (is_pdf()) return WritePdf();
  if (!is_pipe()) {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? Status::OK() : Error(std::strerror(errno));
  }
  // The command reads the spooled job as its standard input; its output is not the screen's.
  pid_t pid = fork();
  if (pid < 0) return Status::IOError("printer error: cannot start " + target_.substr(1));
  if (pid == 0) {
    lseek(fd_, 0, SEEK_SET);
    dup2(fd_, STDIN_FILENO);
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    execl("/bin/sh", "sh", "-c", target_.c_str() + 1, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Status::IOError("printer error: " + target_.substr(1) + " failed");
  }
  CloseFd();
  return Status::OK();
}

void PrinterDevice::DiscardJob() {
  CloseFd();
  pending_.clear();
  job_.clear();
}

Status PrinterDevice::WritePdf() {
  std::string pdf;
  if (Status s = RenderPdf(job_, codes_, PaperFromEnvironment(), &pdf); !s.ok()) return Error(s.message());
  // A retry writes the whole document again from the start of the temporary file.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return Error(std::strerror(errno));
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
