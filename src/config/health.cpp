/*
 * Checks the configuration file and returns the first problem found as a health finding. The steps
 * run from stat to read, parse, permissions and server count, so a later step can rely on what the
 * earlier ones established.
 */
#include "config/health.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "config/config.hpp"
#include "platform/fs.hpp"

namespace config {

using health::text;

namespace {
constexpr const char* kId = "config";
}  // namespace

health::Finding checkFile() {
  const std::string path = defaultPath();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return health::failed(kId, text("doctor.config.missing", path), text("doctor.config.fix.init"));
    return health::failed(kId, text("doctor.config.unreadable", path, platform::errnoText(errno)),
                          text("doctor.config.fix.init"));
  }
  auto data = platform::fs::readFile(path);
  if (!data)
    return health::failed(kId, text("doctor.config.unreadable", path, data.error()), text("doctor.config.fix.init"));
  auto cfg = parse(*data);
  if (!cfg)
    return health::failed(kId, text("doctor.config.invalid", path, cfg.error()), text("doctor.config.fix.init"));
  // Drops the file type bits and keeps the rest for display: 0100644 becomes 0644.
  const unsigned mode = st.st_mode & 07777;
  // One write bit for group or others is enough: 0664 fails, 0644 passes. This comes before the
  // server count, so a writable file without servers is a failure, not a warning.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return health::failed(kId, text("doctor.config.writable", path, health::modeText(mode)),
                          text("doctor.config.fix.mode", path));
  if (cfg->servers.empty())
    return health::warn(kId, text("doctor.config.no_servers", path), text("doctor.config.fix.init"));
  const size_t n = cfg->servers.size();
  return health::ok(kId, n == 1 ? text("doctor.config.ok.one", path, n, health::modeText(mode))
                                : text("doctor.config.ok", path, n, health::modeText(mode)));
}

}  // namespace config
