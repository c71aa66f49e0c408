/* The desktop program's S2P import, from a program compiled as C: a V3.0
 * set goes through load_buf2, recal_s_para_buf with only the S2P file,
 * store_buf2 and a reload; device 0 then holds the file's rows (uncertainty
 * 0, leading negative frequencies kept in front), default device 0, flags 0
 * and the texts of a user import with today's date. A second run with the
 * analyzer's uncertainty file stores the looked-up uncertainties.
 * Arguments: sensor database, folder of import.s2p and import_unc.s2p.
 * Exit status 0 on success. */
#include <ferrolyn/ferrolyn.h>

#include <c_check.h>
#include "text_files.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define CAPACITY (4 * 1024 * 1024)

static char desktopSet[CAPACITY];
static char importedSet[CAPACITY];

/* The set's device 0 before the import: two negative frequencies and 1 MHz. */
static const char* const devicesXml =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<s_parameter_data active_after_reset=\"false\" state_locked=\"false\" device_locked=\"false\""
    " default_device=\"0\">\n"
    "<device idx=\"0\" mnemonic=\"old\" write_protected=\"true\" p_min=\"1e-9\" p_max=\"0.1\">\n"
    "<cp>-2 0.5 0.25 0 0 0 0 0 0 0 0 0 0</cp>\n"
    "<cp>-1 0.75 0.125 0 0 0 0 0 0 0 0 0 0</cp>\n"
    "<cp>1e6 0.1 0.1 0 0.9 0 0 0.9 0 0 0.1 0.1 0</cp>\n"
    "</device>\n"
    "</s_parameter_data>\n";

static void today(char* text, size_t size)
{
    const time_t now = time(NULL);
    strftime(text, size, "%Y-%m-%d", localtime(&now));
}

static int near(double a, double b)
{
    return fabs(a - b) <= 1e-6 * (fabs(b) > 1.0 ? fabs(b) : 1.0);
}

static int countOf(const char* text, const char* word)
{
    int n = 0;
    const char* at = text;
    while ((at = strstr(at, word)) != NULL) {
        ++n;
        at += strlen(word);
    }
    return n;
}

/* One query of device 0 by nearest frequency. */
static FerrolynDLLSParaInfo nearest(double f)
{
    FerrolynDLLSParaInfo r;
    memset(&r, 0, sizeof r);
    r.frequency = f;
    CHECK_OK(FerrolynDLL_s_para_info_buf(&r, 1));
    return r;
}

/* The desktop program's round: load its V3.0 set, import, store into a
 * 4 MiB buffer, reload what was stored. */
static void importRound(int32_t desktopLength, const char* s2p, const char* unc, char* dateBefore, char* dateAfter)
{
    int32_t usedV3 = -1;
    int32_t length = (int32_t)CAPACITY;
    CHECK_OK(FerrolynDLL_load_buf2(desktopSet, desktopLength, &usedV3));
    CHECK(usedV3 == 1);
    today(dateBefore, 16);
    CHECK_OK(FerrolynDLL_recal_s_para_buf(s2p, unc, NULL, NULL, NULL, NULL, NULL, NULL));
    today(dateAfter, 16);
    CHECK_OK(FerrolynDLL_store_buf2(importedSet, &length, 1));
    CHECK(length > 0 && length < (int32_t)CAPACITY);
    usedV3 = -1;
    CHECK_OK(FerrolynDLL_load_buf2(importedSet, length, &usedV3));
    CHECK(usedV3 == 1);
}

/* Rows of import.s2p in the data set's order S11, S12, S21, S22 (the file
 * lists S11, S21, S12, S22). */
static const double importFrequencies[3] = {1e8, 1e9, 3e9};
static const double importValues[3][8] = {
    {0.01, -0.02, 0.317, -0.011, 0.316, -0.01, 0.02, 0.01},
    {0.03, -0.04, 0.311, -0.051, 0.31, -0.05, 0.04, 0.02},
    {0.05, -0.06, 0.301, -0.091, 0.3, -0.09, 0.06, 0.03},
};

static void checkImportedRows(const double (*uncertainties)[4])
{
    int i;
    for (i = 0; i < 3; ++i) {
        const FerrolynDLLSParaInfo r = nearest(importFrequencies[i]);
        const double* tag[4];
        int k;
        tag[0] = r.s11;
        tag[1] = r.s12;
        tag[2] = r.s21;
        tag[3] = r.s22;
        CHECK(r.frequency == importFrequencies[i]);
        for (k = 0; k < 4; ++k) {
            CHECK(near(tag[k][0], importValues[i][2 * k]));
            CHECK(near(tag[k][1], importValues[i][2 * k + 1]));
            CHECK(near(tag[k][2], uncertainties ? uncertainties[i][k] : 0.0));
        }
    }
}

int main(int argc, char** argv)
{
    char s2p[4096];
    char unc[4096];
    char before[16];
    char after[16];
    char expectedInfo[256];
    char expectedInfoAfter[256];
    char* report;
    char* devices;
    int32_t length = (int32_t)CAPACITY;
    char major = 'x';
    char minor = 'x';
    FerrolynDLLSParaInfo r;
    /* U11, U12, U21, U22 per row: the first uncertainty row at 100 MHz, the
       larger of both rows between them, the last row at 3 GHz. */
    const double looked[3][4] = {{0.001, 0.003, 0.002, 0.004}, {0.005, 0.007, 0.006, 0.008},
                                 {0.005, 0.007, 0.006, 0.008}};

    if (argc < 3) {
        fprintf(stderr, "usage: %s <sensor database> <data folder>\n", argv[0]);
        return 2;
    }
    snprintf(s2p, sizeof s2p, "%s/import.s2p", argv[2]);
    snprintf(unc, sizeof unc, "%s/import_unc.s2p", argv[2]);
    FerrolynDLL_set_config(argv[1], 0, 0, 0, 0, 0);

    /* The desktop program's set, as it hands it over: V3.0 in a buffer. */
    CHECK_OK(FerrolynDLL_generate_buf4("FX-31", "1000.0031.02", NULL, &major, &minor));
    CHECK(writeText("desktop_import_devices.xml", devicesXml));
    CHECK_OK(FerrolynDLL_import_s_para_buf("desktop_import_devices.xml"));
    CHECK_OK(FerrolynDLL_store_buf4(desktopSet, &length, '3', '0'));

    importRound(length, s2p, NULL, before, after);
    checkImportedRows(NULL);
    /* The leading negative frequencies stay in front, 1 MHz is gone. */
    r = nearest(-2.0);
    CHECK(r.frequency == -2.0 && near(r.s11[0], 0.5) && near(r.s11[1], 0.25));
    r = nearest(-1.0);
    CHECK(r.frequency == -1.0 && near(r.s11[0], 0.75) && near(r.s11[1], 0.125));
    r = nearest(1e6);
    CHECK(r.frequency == -1.0);
    CHECK_OK(FerrolynDLL_export_s_para_buf("desktop_import_result.xml"));
    devices = readText("desktop_import_result.xml");
    CHECK(devices != NULL);
    if (devices) {
        CHECK(countOf(devices, "<device ") == 1);
        CHECK(countOf(devices, "<cp>") == 5);
        CHECK(strstr(devices, "default_device=\"0\"") != NULL);
        CHECK(strstr(devices, "write_protected=\"false\"") != NULL);
        CHECK(strstr(devices, "mnemonic=\"not available\"") != NULL);
        free(devices);
    }

    CHECK_OK(FerrolynDLL_visualize_buf("desktop_import_report.txt", NULL));
    report = readText("desktop_import_report.txt");
    CHECK(report != NULL);
    if (report) {
        snprintf(expectedInfo, sizeof expectedInfo,
                 "[Calibration procedure: s-par]\r\nCalibration Date: \"%s\"\r\n"
                 "Calibration Lab.: \"user lab\"\r\nCalibration Eng.: \"user\"\r\n",
                 before);
        snprintf(expectedInfoAfter, sizeof expectedInfoAfter,
                 "[Calibration procedure: s-par]\r\nCalibration Date: \"%s\"\r\n"
                 "Calibration Lab.: \"user lab\"\r\nCalibration Eng.: \"user\"\r\n",
                 after);
        CHECK(strstr(report, expectedInfo) != NULL || strstr(report, expectedInfoAfter) != NULL);
        CHECK(strstr(report, "Number of S-Par. Devices:  1\r\nDefault S-Par. Device:     0\r\n") != NULL);
        CHECK(strstr(report, "[Device 0: \"not available\"]\r\nDevice Flags:      00000000H\r\n") != NULL);
        printf("imported on %s: %.*s\n", before, 28, strstr(report, "[Device 0:") ? strstr(report, "[Device 0:") : "");
        free(report);
    }

    /* With the analyzer's uncertainties. */
    importRound(length, s2p, unc, before, after);
    checkImportedRows(looked);
    return failures == 0 ? 0 : 1;
}
