/* The XML road from a program compiled as C, against the shared library:
 * Sorrelby is not loaded with Ferrolyn; the first reflection recalibration
 * from an XML reflection coefficient file loads it from beside Ferrolyn,
 * fills the reflection table, and later calls use the same binding.
 * Arguments: sensor database, the XML file, Sorrelby's file name, a folder
 * for the report. Exit status 0 on success. */
#define _GNU_SOURCE
#include <ferrolyn/ferrolyn.h>

#include <c_check.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int sorrelbyLoaded(const char* name)
{
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return 0;
    dlclose(handle);
    return 1;
}

/* Whether the file holds the text. */
static int fileHolds(const char* path, const char* text)
{
    static char content[65536];
    size_t n;
    FILE* f = fopen(path, "rb");
    if (!f)
        return 0;
    n = fread(content, 1, sizeof content - 1, f);
    fclose(f);
    content[n] = '\0';
    return strstr(content, text) != NULL;
}

int main(int argc, char** argv)
{
    char major = 'x';
    char minor = 'x';
    char report[4096];
    if (argc != 5) {
        fprintf(stderr, "usage: %s sensordb reflection.xml sorrelby-file folder\n", argv[0]);
        return 2;
    }
    snprintf(report, sizeof report, "%s/xml_reflection_report.txt", argv[4]);

    CHECK(!sorrelbyLoaded(argv[3]));
    FerrolynDLL_set_config(argv[1], 0, 0, 0, 0, 0);
    CHECK_OK(FerrolynDLL_generate_buf4("CX-C3", NULL, NULL, &major, &minor));
    CHECK(major == '3');
    CHECK_OK(FerrolynDLL_set_serialnumber_buf("S-1"));
    CHECK(!sorrelbyLoaded(argv[3]));

    CHECK_OK(FerrolynDLL_recal_abso_refl_buf(NULL, argv[2], NULL));
    CHECK(sorrelbyLoaded(argv[3]));
    CHECK_OK(FerrolynDLL_recal_abso_refl_buf(NULL, argv[2], NULL));

    CHECK_OK(FerrolynDLL_visualize_buf(report, NULL));
    CHECK(fileHolds(report, "{1.00000e+09 Hz,  1.000e-03 W}, {  1.2500e-02,  -3.0000e-03, 0.0020}"));
    CHECK(fileHolds(report, "{2.00000e+09 Hz,  1.000e-02 W}, {  2.0000e-02,   1.0000e-03, 0.0030}"));
    CHECK(fileHolds(report, "[Calibration procedure: refl]\r\nCalibration Date: \"2026-03-04\"\r\n"));
    remove(report);
    return failures == 0 ? 0 : 1;
}
