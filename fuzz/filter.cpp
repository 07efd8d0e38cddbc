// SPDX-License-Identifier: GPL-3.0-or-later
// The Java client's search filter built from a request's query (name pattern, size limits, date
// test) and applied to files of several names, sizes and times.
#include "fuzzsupport.h"

#include "browser/filter.h"
#include "server/request.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Runs a filter built from the fuzzed query over a fixed set of files and one folder, and fails
// when the folder is refused. The entries are made once in the work folder and shared by all
// inputs, so an input creates no files. For plain files the filter's answer is not judged: they
// are there to drive its name, size and time tests.
QFileInfoList makeEntries()
{
    const QString folder = FuzzSupport::workFolder();
    QFileInfoList entries;
    const struct
    {
        const char *name;
        int size;
        qint64 age;
    } files[] = {{"a.txt", 0, 0},         {"Picture 01.JPG", 5000, 3600}, {"[x]*?.bin", 17, 86400 * 40},
                 {"na\xc3\xafve.mp3", 123456, 86400 * 400}, {".hidden", 1, 60}, {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", 2, 1}};
    for (const auto &f : files) {
        QFile file(folder + QLatin1Char('/') + QString::fromUtf8(f.name));
        if (file.open(QIODevice::WriteOnly)) {
            file.resize(f.size);
            // Set after the resize, which would otherwise leave the current time; an age of 3600
            // dates the file one hour back.
            file.setFileTime(QDateTime::currentDateTime().addSecs(-f.age), QFileDevice::FileModificationTime);
        }
        entries.append(QFileInfo(file.fileName()));
    }
    QDir().mkpath(folder + QStringLiteral("/folder"));
    entries.append(QFileInfo(folder + QStringLiteral("/folder")));
    return entries;
}

const QFileInfoList &entries()
{
    static const QFileInfoList all = makeEntries();
    return all;
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    // Builds the entries now, so the first input does not carry that cost.
    entries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Request request;
    request.url = QUrl(QStringLiteral("/"));
    request.url.setQuery(QString::fromUtf8(FuzzSupport::bytes(data, size)), QUrl::TolerantMode);
    Filter filter;
    filter.init(request);
    for (const QFileInfo &entry : entries()) {
        // The filter is asked first, so that it runs for files too.
        if (!filter.accept(&entry) && entry.isDir())
            FuzzSupport::fail("a folder was filtered out");
    }
    return 0;
}
