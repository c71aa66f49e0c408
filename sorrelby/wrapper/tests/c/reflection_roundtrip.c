/* Builds a reflection file through the C interface, stores it, loads it
 * into a second handle and checks what comes back. Exit status 0 on success. */
#include <sorrelbywrapper/sorrelbywrapper.h>

#include <c_check.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "c_roundtrip.xml";
    const double freqs[3] = {1e9, 2.5e9, 18e9};
    const double powers[2] = {-20.0, 0.0};
    /* The angle brackets are markup characters in XML, so this name comes back unchanged only if
       it is escaped on storing and restored on loading. */
    const char* devices[2] = {"VNA", "Cal kit <3.5 mm>"};
    XMLMeasDataFileHandle out = XMLReflectionMeasDataFile_New();
    XMLMeasDataFileHandle in = XMLReflectionMeasDataFile_New();
    int32_t f, p, count;
    char name[SORRELBY_TEXT_SIZE];
    char deviceBuffers[2][SORRELBY_TEXT_SIZE];
    char* deviceList[2];
    /* Room for more than is stored, so that the 3 frequencies and 2 powers reported later are real
       counts and not just the capacity handed back. */
    double readFreqs[8];
    double readPowers[8];
    XMLReflectionCalPoint points[4];
    FerrolynDLLError e;

    CHECK(out != NULL && in != NULL);
    CHECK_OK(XMLReflectionMeasDataFile_CreateFromScratch(out));
    CHECK_OK(XMLReflectionMeasDataFile_SetSensorName(out, "WMX-Z51"));
    CHECK_OK(XMLReflectionMeasDataFile_SetSerialNumber(out, "100123"));
    CHECK_OK(XMLReflectionMeasDataFile_AppendDeviceVector(out, devices, 2));
    CHECK_OK(XMLReflectionMeasDataFile_AppendCalFreqVector(out, freqs, 3));
    CHECK_OK(XMLReflectionMeasDataFile_AppendCalPowerVector(out, powers, 2));
    /* Three slices, one for each frequency, give the indices 0 to 2 under which the points are
       appended next. */
    CHECK_OK(XMLReflectionMeasDataFile_SetFreqSliceCount(out, 3));
    for (f = 0; f < 3; ++f) {
        for (p = 0; p < 2; ++p) {
            XMLReflectionCalPoint point;
            /* The real part depends on the slice and the imaginary part on the point, so a mix-up
               of either shows. Slice 2, point 1 holds 0.03 and -0.002. */
            point.real = 0.01 * (f + 1);
            point.imag = -0.001 * (p + 1);
            point.unc = 0.002;
            CHECK_OK(XMLReflectionMeasDataFile_AppendCalPoint(out, f, &point));
        }
    }
    CHECK_OK(XMLReflectionMeasDataFile_StoreToFile(out, path));

    e = XMLReflectionMeasDataFile_LoadFromFile(in, path);
    CHECK(e.code == 0 && e.file == NULL);
    CHECK_OK(XMLReflectionMeasDataFile_GetSensorName(in, name));
    CHECK(strcmp(name, "WMX-Z51") == 0);
    deviceList[0] = deviceBuffers[0];
    deviceList[1] = deviceBuffers[1];
    /* Capacity on entry, number of entries on return, which is why count is set anew before each
       list getter. */
    count = 2;
    CHECK_OK(XMLReflectionMeasDataFile_GetDeviceList(in, deviceList, &count));
    CHECK(count == 2 && strcmp(deviceBuffers[1], "Cal kit <3.5 mm>") == 0);
    count = 8;
    CHECK_OK(XMLReflectionMeasDataFile_GetCalFreqs(in, readFreqs, &count));
    CHECK(count == 3 && readFreqs[0] == 1e9 && readFreqs[1] == 2.5e9 && readFreqs[2] == 18e9);
    count = 8;
    CHECK_OK(XMLReflectionMeasDataFile_GetCalPowers(in, readPowers, &count));
    CHECK(count == 2 && readPowers[0] == -20.0 && readPowers[1] == 0.0);
    CHECK(XMLReflectionMeasDataFile_GetFreqSliceCount(in) == 3);
    for (f = 0; f < 3; ++f) {
        count = 4;
        CHECK_OK(XMLReflectionMeasDataFile_GetCalPoints(in, f, points, &count));
        CHECK(count == 2);
        /* The second bound keeps the loop to the two points written per slice, even if a wrong
           count came back. */
        for (p = 0; p < count && p < 2; ++p) {
            /* Exact comparison is intended. Both sides come from the same expression, so it holds
               if the stored text keeps the full precision of a double. */
            CHECK(points[p].real == 0.01 * (f + 1));
            CHECK(points[p].imag == -0.001 * (p + 1));
            CHECK(points[p].unc == 0.002);
        }
    }

    /* Handles of the other family are unknown here. */
    CHECK(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(in) == -1);

    XMLReflectionMeasDataFile_Delete(out);
    XMLReflectionMeasDataFile_Delete(in);
    /* The repeated delete is deliberate: a handle that is already gone must be ignored, and the
       check below expects -1 from it. */
    XMLReflectionMeasDataFile_Delete(in);
    CHECK(XMLReflectionMeasDataFile_GetFreqSliceCount(in) == -1);
    remove(path);
    if (failures == 0)
        printf("C round trip passed\n");
    return failures == 0 ? 0 : 1;
}
