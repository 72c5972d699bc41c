#pragma once

#include <curl/curl.h>

#include <memory>

// libcurl's handles, each owned by a std::unique_ptr that releases it as libcurl asks. An easy
// handle must be out of every multi handle, and out of use by transfers, before it goes; a
// share handle must outlive the easy handles that use it.
namespace launcher {

struct CurlEasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct CurlHeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareCleanup>;
using CurlHeaderList = std::unique_ptr<curl_slist, CurlHeaderListFree>;

}  // namespace launcher
