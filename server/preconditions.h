// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PRECONDITIONS_H
#define PRECONDITIONS_H

#include <sys/stat.h>

class HeaderFields;

// The conditions a request makes on the current state of its target (RFC 9110, section 13):
// a client revalidating its copy, or one that changes a file only if it is still the version it
// saw, or only if there is none yet.
namespace Preconditions {

enum Outcome {
    Proceed,     // the request goes on
    NotModified, // a GET or HEAD: "304 Not Modified", the client's copy is current
    Failed,      // "412 Precondition Failed", nothing is changed
};

// The outcome of the If-Match, If-Unmodified-Since, If-None-Match and If-Modified-Since fields of
// `header` (in the order of RFC 9110, 13.2.2) for the file `target` describes; null when there
// is none. `readOnly` is a GET or HEAD, which answers a matching If-None-Match with NotModified.
Outcome evaluate(const HeaderFields &header, bool readOnly, const struct stat *target);

// Whether a Range of `header` is to be served: always without If-Range, else only while the
// If-Range names the file's current entity tag or its exact modification date; otherwise the
// whole file goes, so that a resumed download never joins two versions of a file.
bool rangeApplies(const HeaderFields &header, const struct stat &target);

}

#endif
