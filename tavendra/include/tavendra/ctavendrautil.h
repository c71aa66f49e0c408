// Loading and storing whole calibration data sets with the choice of format.
#ifndef TAVENDRA_CTAVENDRAUTIL_H
#define TAVENDRA_CTAVENDRAUTIL_H

#include "tavendra/ctavendra.h"
#include "tavendra/tavendra_export.h"

#include <cstdint>
#include <string>
#include <utility>

class TAVENDRA_API CTavendraUtil {
public:
    // (major, minor) format identification: ('2', 'x') V2, ('3', '0') V3.0,
    // ('3', '1') V3.1, ('4', any) the V4 archive (store only).
    using Version = std::pair<char, char>;

    static const int32_t maxTVDFileSize;     // V2
    static const int32_t maxTVDFileSizeV3;   // V3.0 and V3.1
    static const int32_t maxTVDFileSizeV4;   // V4 archive

    CTavendraUtil& operator=(const CTavendraUtil&) { return *this; }
    CTavendraUtil& operator=(CTavendraUtil&&) { return *this; }

    static void ReadFile(const char* path, std::string& buffer);
    // Written to a temporary file beside the target and renamed over it, so
    // a failed write leaves an existing file as it was.
    static void WriteFile(const char* path, const std::string& buffer);

    static bool LoadTVDFromFile(CTavendra& set, const char* path, bool fallback, bool useV3);
    static Version LoadTVDFromFile2(CTavendra& set, const char* path);
    static void StoreTVDToFile(CTavendra& set, const char* path, bool useV3);
    static void StoreTVDToFile2(CTavendra& set, const char* path, char major, char minor);

    static bool LoadTVDFromBuffer(CTavendra& set, const std::string& buffer, bool fallback, bool useV3);
    static bool LoadTVDFromBuffer(CTavendra& set, const char* buffer, unsigned int size, bool fallback, bool useV3);
    static Version LoadTVDFromBuffer2(CTavendra& set, const std::string& buffer);
    static Version LoadTVDFromBuffer2(CTavendra& set, const char* buffer, unsigned int size);

    static void StoreTVDToBuffer(const CTavendra& set, std::string& buffer, bool useV3);
    static unsigned int StoreTVDToBuffer(const CTavendra& set, char* buffer, unsigned int capacity, bool useV3);
    static void StoreTVDToBuffer2(const CTavendra& set, std::string& buffer, char major, char minor);
    static unsigned int StoreTVDToBuffer2(const CTavendra& set, char* buffer, unsigned int capacity, char major,
                                          char minor);
};

#endif
