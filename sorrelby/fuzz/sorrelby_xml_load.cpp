// Feeds arbitrary bytes to the XML measurement file readers and to the
// plain document's: what they accept must store as it was loaded. Then
// walks it through every getter and some setters, stores it and reads the
// stored file back, which must always succeed.
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The readers take a path; an in-memory file keeps the disk out of it.
const std::string& inputPath()
{
    static const std::string path = [] {
        int fd = ::memfd_create("sorrelby-fuzz", 0);
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

bool setInput(const uint8_t* data, size_t size)
{
    static const int fd = std::stoi(inputPath().substr(std::string("/proc/self/fd/").size()));
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

template <class F>
void tolerate(F&& f)
{
    try {
        f();
    } catch (const FerrolynDLLError&) {
    }
}

void walkCommon(const CXMLMeasDataFile& file)
{
    tolerate([&] { file.GetSensorName(); });
    tolerate([&] { file.GetSerialNumberInternal(); });
    tolerate([&] { file.GetHumidity(); });
    tolerate([&] { file.GetDeviceList(); });
}

void walk(CXMLFreqTempLevelMeasDataFile& file)
{
    walkCommon(file);
    tolerate([&] { file.GetRefFreq(); });
    tolerate([&] { file.GetRefTemp(); });
    tolerate([&] { file.GetCalFreqs(); });
    tolerate([&] { file.GetCalTemps(); });
    tolerate([&] { file.GetCalLevels(); });
    tolerate([&] {
        const int32_t freqs = std::min(file.GetFreqSliceCount(), 4);
        for (int32_t f = 0; f < freqs; ++f) {
            const int32_t temps = std::min(file.GetTempSliceCount(f), 4);
            for (int32_t t = 0; t < temps; ++t) {
                const int32_t channels = std::min(file.GetChannelCount(f, t), 4);
                for (int32_t c = 0; c < channels; ++c) {
                    tolerate([&] { file.GetDUTTemp(f, t, c); });
                    tolerate([&] { file.GetCalPoints(f, t, c); });
                    tolerate([&] { file.AppendCalPoint(f, t, c, {1, 2, 3, 4}); });
                }
            }
        }
    });
    tolerate([&] { file.AppendCalFreq(1e9); });
    tolerate([&] { file.SetSliceDimension(2, 2, 2); });
}

void walk(CXMLReflectionMeasDataFile& file)
{
    walkCommon(file);
    tolerate([&] { file.GetCalFreqs(); });
    tolerate([&] { file.GetCalPowers(); });
    tolerate([&] {
        const int32_t freqs = std::min(file.GetFreqSliceCount(), 8);
        for (int32_t f = 0; f < freqs; ++f) {
            tolerate([&] { file.GetCalPoints(f); });
            tolerate([&] { file.AppendCalPoint(f, {1, 2, 3}); });
        }
    });
    tolerate([&] { file.AppendDevice("x"); });
    tolerate([&] { file.SetFreqSliceCount(2); });
}

// Stores replace a file by renaming, which needs a real folder.
const std::string& storePath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/sorrelby-fuzz-XXXXXX";
        const char* made = ::mkdtemp(folder);
        return std::string(made ? made : "/tmp") + "/stored.xml";
    }();
    return path;
}

template <class File>
bool load(File& file, const char* path)
{
    // A refused file, of a foreign signature or type too, is not loaded.
    try {
        file.LoadFromFile(path);
    } catch (const FerrolynDLLError&) {
        return false;
    }
    return true;
}

// The store writes back whatever the load took.
void storeAsLoaded(const CXMLFile& file)
{
    try {
        file.StoreToFile(storePath().c_str());
    } catch (const FerrolynDLLError&) {
        __builtin_trap();
    }
}

template <class File>
void loadAndWalk()
{
    File file;
    if (!load(file, inputPath().c_str()))
        return;
    storeAsLoaded(file);
    walk(file);
    try {
        file.StoreToFile(storePath().c_str());
    } catch (const FerrolynDLLError&) {
        return;
    }
    File back;
    if (!load(back, storePath().c_str()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!setInput(data, size))
        return 0;
    CXMLFile plain;
    if (load(plain, inputPath().c_str()))
        storeAsLoaded(plain);
    loadAndWalk<CXMLFreqTempLevelMeasDataFile>();
    loadAndWalk<CXMLReflectionMeasDataFile>();
    return 0;
}
