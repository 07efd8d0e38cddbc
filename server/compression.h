// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef COMPRESSION_H
#define COMPRESSION_H

#include <QByteArray>

// Pages and XML answers of many entries shrink to a fraction when gzip-encoded; a client says in
// Accept-Encoding whether it takes that (RFC 9110, 12.5.3).
namespace Compression {

// Whether the Accept-Encoding value `accepted` takes gzip: named, or "*", without a weight of 0.
bool acceptsGzip(const QByteArray &accepted);

// `data` in the gzip format (RFC 1952); empty when zlib fails.
QByteArray gzip(const QByteArray &data);

}

#endif
