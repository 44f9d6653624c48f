// A pending settings file (the changes a program could not write before it ended) lies
// beside the settings file where anyone who can write there may put any bytes: a store
// that takes it over at its start must not crash on it, and what it takes over must read
// as settings. The files live in a folder of each input's own, removed after it.
#include "platform/core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Platform::SettingsStore;
    QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    const QString path = folder.filePath(QStringLiteral("registry.json"));
    const QString pending = path + QStringLiteral(".pending-00000000000000000001-1");
    {
        QFile file(pending);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        SettingsStore store(path);
        const QString key = QStringLiteral("Software\\Velmor\\Veskador 3\\Settings");
        for (const QString& name : store.ValueNames(key))
            (void)store.Read(key, name);
        (void)store.KeyExists(key);
    }
    return 0;
}
