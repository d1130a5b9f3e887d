#include "platform/curl_library.hpp"

#include "platform/shared_library.hpp"

namespace platform::http {
namespace {

CurlLibrary load() {
  CurlLibrary c;
  auto shared = SharedLibrary::open("libcurl.so.4", "libcurl");
  if (!shared) {
    c.loadError = shared.error().message;
    return c;
  }
  shared->need("curl_global_init", c.global_init);
  shared->need("curl_easy_init", c.easy_init);
  shared->need("curl_easy_setopt", c.easy_setopt);
  shared->need("curl_easy_perform", c.easy_perform);
  shared->need("curl_easy_getinfo", c.easy_getinfo);
  shared->need("curl_easy_cleanup", c.easy_cleanup);
  shared->need("curl_easy_strerror", c.easy_strerror);
  shared->need("curl_slist_append", c.slist_append);
  shared->need("curl_slist_free_all", c.slist_free_all);
  shared->need("curl_multi_init", c.multi_init);
  shared->need("curl_multi_setopt", c.multi_setopt);
  shared->need("curl_multi_add_handle", c.multi_add_handle);
  shared->need("curl_multi_remove_handle", c.multi_remove_handle);
  shared->need("curl_multi_perform", c.multi_perform);
  shared->need("curl_multi_poll", c.multi_poll);
  shared->need("curl_multi_wakeup", c.multi_wakeup);
  shared->need("curl_multi_info_read", c.multi_info_read);
  shared->need("curl_multi_cleanup", c.multi_cleanup);
  if (auto kept = shared->keep(); !kept) {
    c.loadError = kept.error().message;
    return c;
  }
  if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) c.loadError = "cannot initialise libcurl";
  return c;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  static const CurlLibrary loaded = load();
  return loaded;
}

}  // namespace platform::http
