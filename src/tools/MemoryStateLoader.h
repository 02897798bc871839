#pragma once

#include <QByteArray>

namespace tmk {

// The memory plug's saved notes and locks: the hub reads "memory.json" once when it is made and
// hands the plug the bytes. The plug made for "memory" implements it. Main thread.
class MemoryStateLoader {
public:
    virtual ~MemoryStateLoader() = default;

    // Bytes that do not decode leave the plug with empty notes and locks, silently. The file is
    // never written here.
    virtual void loadState(const QByteArray& bytes) = 0;

    // Keeps nothing.
    static MemoryStateLoader& none();
};

inline MemoryStateLoader& MemoryStateLoader::none()
{
    struct None final : MemoryStateLoader {
        void loadState(const QByteArray&) override {}
    };
    static None instance;
    return instance;
}

} // namespace tmk
