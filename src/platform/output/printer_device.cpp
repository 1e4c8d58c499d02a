// Printer device: appending to a path, or spooling a job for a command.
#include "platform/output/printer_device.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string PrinterDevice::SpecFromEnvironment() {
  const char* env = std::getenv("QUILLBINDER_PRINTER");
  return env && *env ? std::string(env) : std::string(kDefaultSpec);
}

PrinterDevice::PrinterDevice(std::string spec) : spec_(std::move(spec)) {}

PrinterDevice::~PrinterDevice() { DiscardJob(); }

Status PrinterDevice::Write(std::string_view bytes) {
  if (!file_) {
    file_ = is_pipe() ? std::tmpfile() : std::fopen(spec_.c_str(), "ab");
    if (!file_) return Status::IOError("printer error: " + spec_ + ": " + std::strerror(errno));
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return Status::IOError("printer error: " + spec_ + ": " + std::strerror(errno));
  }
  if (!is_pipe() && std::fflush(file_) != 0) {
    return Status::IOError("printer error: " + spec_ + ": " + std::strerror(errno));
  }
  return Status::OK();
}

Status PrinterDevice::EndJob() {
  if (!file_) return Status::OK();
  if (!is_pipe()) {
    int rc = std::fclose(file_);
    file_ = nullptr;
    return rc == 0 ? Status::OK() : Status::IOError("printer error: " + spec_);
  }
  if (std::fflush(file_) != 0) return Status::IOError("printer error: spool file");
  // The command reads the spooled job as its standard input; its output is not the screen's.
  pid_t pid = fork();
  if (pid < 0) return Status::IOError("printer error: cannot start " + spec_.substr(1));
  if (pid == 0) {
    lseek(fileno(file_), 0, SEEK_SET);
    dup2(fileno(file_), STDIN_FILENO);
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    execl("/bin/sh", "sh", "-c", spec_.c_str() + 1, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Status::IOError("printer error: " + spec_.substr(1) + " failed");
  }
  std::fclose(file_);
  file_ = nullptr;
  return Status::OK();
}

void PrinterDevice::DiscardJob() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace platform
