// SPDX-License-Identifier: GPL-3.0-or-later
// The profile loader fed with foreign files: whatever the bytes, it gives a whole profile or
// the defaults, within bounded memory.
#include "fuzzsupport.h"

#include "config/configuration.h"
#include "config/passwordhash.h"

#include <QFile>

#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::workFolder() + QStringLiteral("/fuzzed.cnf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return 0;
    file.close();

    Configuration profile;
    if (!profile.load(path)) {
        const Configuration defaults;
        if (!profile.equals(&defaults))
            FuzzSupport::fail("a refused file left values of its own");
        return 0;
    }
    const std::unique_ptr<Configuration> copy(profile.clone());
    if (!copy->equals(&profile))
        FuzzSupport::fail("a loaded profile differs from its copy");
    PasswordHash::isHashed(profile.password);
    return 0;
}
