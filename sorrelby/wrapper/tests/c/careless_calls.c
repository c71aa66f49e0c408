/* What the header promises a careless caller, one table per promise, the
 * promise quoted beside it. Argument: a folder-like path prefix for the
 * files it writes. Exit status 0 on success. */
#include <sorrelbywrapper/sorrelbywrapper.h>

#include <c_check.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Needs a variable c with a name member in the caller's scope, for the message. The expression e
   is evaluated once, into got_, so a call with side effects can be passed. The file member is
   compared as a pointer, not as text: a test has to pass the same pointer to the library and to
   wantFile, and an equal string at another address would fail. */
#define CHECK_RESULT(e, wantCode, wantFile)                                                   \
    do {                                                                                      \
        const FerrolynDLLError got_ = (e);                                                    \
        if (got_.code != (wantCode) || got_.file != (wantFile))                               \
            fprintf(stderr, "  case %s: got {%d, %s}\n", c->name, (int)got_.code,             \
                    got_.file ? got_.file : "NULL");                                          \
        CHECK(got_.code == (wantCode) && got_.file == (wantFile));                            \
    } while (0)

/* Filled by main before the first test runs, and read by path() on each call. A longer argument is
   cut to 511 characters. */
static char pathBase[512];

static const char* path(const char* name)
{
    /* The result lives in one of four static buffers used in turn, so it stays intact through the
       next three calls and is overwritten by the fourth. Code that holds several paths at once
       depends on this. The size fits the longest prefix: 511 characters, the hyphen, a name of up
       to 87 and the terminator make 600. */
    static char buffers[4][600];
    static int next = 0;
    char* p = buffers[next++ % 4];
    snprintf(p, 600, "%s-%s", pathBase, name);
    return p;
}

static int fileExists(const char* p)
{
    /* Existence is judged by opening for reading, so a file that is there but cannot be read
       counts as absent. */
    FILE* f = fopen(p, "rb");
    if (!f)
        return 0;
    fclose(f);
    return 1;
}

static void writeFile(const char* p, const char* text)
{
    /* Mode "wb" empties a leftover of the same name and keeps the bytes as given on each platform.
       The test of f below keeps a failed open from reaching fputs with a null stream. */
    FILE* f = fopen(p, "wb");
    CHECK(f != NULL);
    if (f) {
        fputs(text, f);
        fclose(f);
    }
}

static XMLMeasDataFileHandle newFtl(const char* sensorName)
{
    /* New alone gives a handle without a document, on which SetSensorName would return 107, so
       CreateFromScratch has to come first. The caller has to release the handle, by Delete or by
       the family's AutoDelete. */
    XMLMeasDataFileHandle h = XMLFreqTempLevelMeasDataFile_New();
    CHECK_OK(XMLFreqTempLevelMeasDataFile_CreateFromScratch(h));
    CHECK_OK(XMLFreqTempLevelMeasDataFile_SetSensorName(h, sensorName));
    return h;
}

static XMLMeasDataFileHandle newRefl(const char* sensorName)
{
    XMLMeasDataFileHandle h = XMLReflectionMeasDataFile_New();
    CHECK_OK(XMLReflectionMeasDataFile_CreateFromScratch(h));
    CHECK_OK(XMLReflectionMeasDataFile_SetSensorName(h, sensorName));
    return h;
}

/* ---- "a deleted handle never names a later object" ---- */

typedef FerrolynDLLError (*HandleCall)(XMLMeasDataFileHandle h);

/* These one-line functions fix the remaining arguments of calls with different parameter lists, so
   that all of them fit HandleCall and can stand in one table. The values they write, such as
   "dead" or 3 slices, differ from what a fresh document holds, so a write that reached the wrong
   object would show. */
static FerrolynDLLError ftlSetName(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_SetSensorName(h, "dead"); }
static FerrolynDLLError ftlAppendDevice(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_AppendDevice(h, "dead"); }
static FerrolynDLLError ftlAppendFreq(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_AppendCalFreq(h, 7e9); }
static FerrolynDLLError ftlSlices(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, 3, 3, 3); }
static FerrolynDLLError ftlCreate(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_CreateFromScratch(h); }
/* This call would leave a trace on disk rather than in a document. Its file name has to match the
   one deletedHandles removes at the start and looks for after each case. */
static FerrolynDLLError ftlStore(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_StoreToFile(h, path("dead-ftl.xml")); }
static FerrolynDLLError reflSetName(XMLMeasDataFileHandle h) { return XMLReflectionMeasDataFile_SetSensorName(h, "dead"); }
static FerrolynDLLError reflAppendPower(XMLMeasDataFileHandle h) { return XMLReflectionMeasDataFile_AppendCalPower(h, 1); }
static FerrolynDLLError reflSlices(XMLMeasDataFileHandle h) { return XMLReflectionMeasDataFile_SetFreqSliceCount(h, 9); }
static FerrolynDLLError reflCreate(XMLMeasDataFileHandle h) { return XMLReflectionMeasDataFile_CreateFromScratch(h); }

/* One row of a table of calls, shared by deletedHandles and negativeSizes. */
struct DeadCase {
    const char* name;
    /* Nonzero when the call belongs to the reflection family. It decides which kind of handle is
       created, read back and deleted, so it must agree with the function in call. */
    int reflection;
    HandleCall call;
};

static void deletedHandles(void)
{
    /* Header: "a value is never handed out twice in a process: a deleted
       handle never names a later object. A handle the library does not
       hold (... already deleted ...) makes every function do nothing and
       return {0, NULL}". */
    static const struct DeadCase cases[] = {
        {"ftl SetSensorName", 0, ftlSetName},
        {"ftl AppendDevice", 0, ftlAppendDevice},
        {"ftl AppendCalFreq", 0, ftlAppendFreq},
        {"ftl SetSliceDimension", 0, ftlSlices},
        {"ftl CreateFromScratch", 0, ftlCreate},
        {"ftl StoreToFile", 0, ftlStore},
        {"refl SetSensorName", 1, reflSetName},
        {"refl AppendCalPower", 1, reflAppendPower},
        {"refl SetFreqSliceCount", 1, reflSlices},
        {"refl CreateFromScratch", 1, reflCreate},
    };
    /* An enum constant, because in C a const int is not a constant expression and would make
       later[] a variable length array. */
    enum { kLater = 32 };
    size_t i;
    int k;
    remove(path("dead-ftl.xml"));   /* a leftover of a failed run */
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct DeadCase* c = &cases[i];
        XMLMeasDataFileHandle later[kLater];
        /* Three names tell the objects apart: "old" is the document deleted below, "new" the ones
           made after it, and "dead" what the stale calls try to write. */
        XMLMeasDataFileHandle dead = c->reflection ? newRefl("old") : newFtl("old");
        char name[SORRELBY_TEXT_SIZE];
        int32_t count;
        if (c->reflection)
            XMLReflectionMeasDataFile_Delete(dead);
        else
            XMLFreqTempLevelMeasDataFile_Delete(dead);
        /* Allocations of the same size follow: an address would come back. */
        for (k = 0; k < kLater; ++k) {
            later[k] = c->reflection ? newRefl("new") : newFtl("new");
            CHECK(later[k] != dead);
        }
        /* A dead handle gives the same {0, NULL} as a call that worked, so this result alone does
           not show that nothing happened. The loop over the later handles and the search for the
           file supply that proof. */
        CHECK_RESULT(c->call(dead), 0, NULL);
        /* Must follow the call under test directly, since the next library call other than
           LastRefusal replaces the text. */
        CHECK(strcmp(XMLMeasDataFile_LastRefusal(), "") == 0);
        /* Looks for a trace of the stale call in each later document. Had the old value come to
           name one of them, its name could read "dead", or its slice count be 3 or 9 instead of 0. */
        for (k = 0; k < kLater; ++k) {
            if (c->reflection) {
                CHECK_OK(XMLReflectionMeasDataFile_GetSensorName(later[k], name));
                CHECK(XMLReflectionMeasDataFile_GetFreqSliceCount(later[k]) == 0);
                /* Capacity 0 with a null array is expected to succeed here, as a fresh document
                   has no powers to copy out. */
                count = 0;
                CHECK_OK(XMLReflectionMeasDataFile_GetCalPowers(later[k], NULL, &count));
            } else {
                CHECK_OK(XMLFreqTempLevelMeasDataFile_GetSensorName(later[k], name));
                CHECK(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(later[k]) == 0);
            }
            CHECK(strcmp(name, "new") == 0);
        }
        CHECK(!fileExists(path("dead-ftl.xml")));
        if (c->reflection)
            XMLReflectionMeasDataFile_AutoDelete();
        else
            XMLFreqTempLevelMeasDataFile_AutoDelete();
    }
}

/* ---- "a negative size, count or capacity: {104, NULL}" ---- */

static FerrolynDLLError negFreqs(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, -1, 1, 1); }
/* Each of the first three dimension cases makes a different argument negative and leaves the
   others at 1, so a check missing for one position cannot hide behind another. */
static FerrolynDLLError negTemps(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, 1, -1, 1); }
static FerrolynDLLError negChannels(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, 1, 1, -1); }
static FerrolynDLLError negAll(XMLMeasDataFileHandle h) { return XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, -5, -5, -5); }
static FerrolynDLLError negLevels(XMLMeasDataFileHandle h)
{
    /* The array is real and holds one element, which leaves the count of -1 as the cause of the
       refusal, not a null pointer. */
    const double v[1] = {1};
    return XMLFreqTempLevelMeasDataFile_AppendCalLevelVector(h, v, -1);
}
static FerrolynDLLError negPoints(XMLMeasDataFileHandle h)
{
    /* The indices 0, 0, 0 lie inside the 2 by 2 by 2 slices that negativeSizes sets beforehand, so
       the count of -3 is the one bad argument. */
    const XMLFreqTempLevelCalPoint p[1] = {{1, 2, 3, 4}};
    return XMLFreqTempLevelMeasDataFile_AppendCalPointVector(h, 0, 0, 0, p, -3);
}
static FerrolynDLLError negCapacity(XMLMeasDataFileHandle h)
{
    double v[2];
    /* On entry count tells the getter how many elements v can take, so a negative value here is a
       negative capacity. */
    int32_t count = -1;
    return XMLFreqTempLevelMeasDataFile_GetCalFreqs(h, v, &count);
}
static FerrolynDLLError negReflSlices(XMLMeasDataFileHandle h) { return XMLReflectionMeasDataFile_SetFreqSliceCount(h, -1); }
static FerrolynDLLError negReflDevices(XMLMeasDataFileHandle h)
{
    const char* names[1] = {"x"};
    return XMLReflectionMeasDataFile_AppendDeviceVector(h, names, -2);
}

static void negativeSizes(void)
{
    /* Header: "a null pointer argument, or a negative size, count or
       capacity (SetSliceDimension, SetFreqSliceCount, the n of the Vector
       functions, *count of the getters): {104, NULL}" and the document
       stays unwritten. */
    static const struct DeadCase cases[] = {
        {"SetSliceDimension(-1, 1, 1)", 0, negFreqs},
        {"SetSliceDimension(1, -1, 1)", 0, negTemps},
        {"SetSliceDimension(1, 1, -1)", 0, negChannels},
        {"SetSliceDimension(-5, -5, -5)", 0, negAll},
        {"AppendCalLevelVector n -1", 0, negLevels},
        {"AppendCalPointVector n -3", 0, negPoints},
        {"GetCalFreqs capacity -1", 0, negCapacity},
        {"SetFreqSliceCount(-1)", 1, negReflSlices},
        {"AppendDeviceVector n -2", 1, negReflDevices},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct DeadCase* c = &cases[i];
        XMLMeasDataFileHandle h = c->reflection ? newRefl("n") : newFtl("n");
        /* Capacity of values on entry to GetCalLevels, which replaces it with the number of levels
           found. */
        int32_t count = 4;
        double values[4];
        XMLFreqTempLevelCalPoint points[2];
        /* The sizes are set to values that the refused calls do not pass. If SetSliceDimension(1,
           -1, 1) stored its first argument before refusing the second, the frequency count would
           read 1 instead of 2 below. */
        if (c->reflection)
            CHECK_OK(XMLReflectionMeasDataFile_SetFreqSliceCount(h, 3));
        else
            CHECK_OK(XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, 2, 2, 2));
        CHECK_RESULT(c->call(h), 104, NULL);
        /* Checks just that some text is there; refusalTexts compares the exact wording for a
           negative count. */
        CHECK(strlen(XMLMeasDataFile_LastRefusal()) > 0);
        if (c->reflection) {
            CHECK(XMLReflectionMeasDataFile_GetFreqSliceCount(h) == 3);
            char name[SORRELBY_TEXT_SIZE];
            char* buffers[1];
            /* GetDeviceList fills an array of caller-owned text buffers. One is enough, since the
               list must still be empty after the refused append. */
            buffers[0] = name;
            count = 1;
            CHECK_OK(XMLReflectionMeasDataFile_GetDeviceList(h, buffers, &count));
            CHECK(count == 0);
            XMLReflectionMeasDataFile_Delete(h);
        } else {
            CHECK(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(h) == 2);
            CHECK(XMLFreqTempLevelMeasDataFile_GetTempSliceCount(h) == 2);
            CHECK(XMLFreqTempLevelMeasDataFile_GetChannelCount(h) == 2);
            CHECK_OK(XMLFreqTempLevelMeasDataFile_GetCalLevels(h, values, &count));
            CHECK(count == 0);
            /* The getter above has overwritten count with 0, so it is set again, this time to the
               two elements of points. */
            count = 2;
            CHECK_OK(XMLFreqTempLevelMeasDataFile_GetCalPoints(h, 0, 0, 0, points, &count));
            CHECK(count == 0);
            XMLFreqTempLevelMeasDataFile_Delete(h);
        }
    }
}

/* ---- "a handle without a document ... StoreToFile {107, path}" and
        "the handle keeps the document it held" ---- */

struct LoadCase {
    const char* name;
    const char* text; /* NULL: no file at all */
    /* Code expected from LoadFromFile; the file member is expected to be the path passed in. */
    int32_t code;
};

static void documentsKept(void)
{
    /* Header: "a handle without a document (New, then neither
       CreateFromScratch nor a successful LoadFromFile): every function but
       those two gives {107, NULL}, StoreToFile {107, path}, and nothing is
       written". */
    {
        /* Exists so that CHECK_RESULT finds a c with a name to print. The checks in this block
           spell out their codes and do not read the other two members. */
        const struct LoadCase one = {"store before CreateFromScratch", NULL, 107};
        const struct LoadCase* c = &one;
        const char* target = path("never.xml");
        char name[SORRELBY_TEXT_SIZE];
        XMLMeasDataFileHandle f = XMLFreqTempLevelMeasDataFile_New();
        XMLMeasDataFileHandle r = XMLReflectionMeasDataFile_New();
        /* Without this, a file left by an earlier run would make the later check that nothing was
           written fail. */
        remove(target);
        CHECK_RESULT(XMLFreqTempLevelMeasDataFile_StoreToFile(f, target), 107, target);
        CHECK(strlen(XMLMeasDataFile_LastRefusal()) > 0);
        CHECK_RESULT(XMLReflectionMeasDataFile_StoreToFile(r, target), 107, target);
        CHECK_RESULT(XMLReflectionMeasDataFile_SetSensorName(r, "x"), 107, NULL);
        CHECK_RESULT(XMLFreqTempLevelMeasDataFile_GetSensorName(f, name), 107, NULL);
        /* The count getter reports the missing document as -1, which no real count can be, instead
           of through an error pair. */
        CHECK(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(f) == -1);
        CHECK(!fileExists(target));
        XMLFreqTempLevelMeasDataFile_Delete(f);
        XMLReflectionMeasDataFile_Delete(r);
    }
    /* Header: "LoadFromFile of a file that cannot be read (1), is not
       well-formed XML (107), carries a foreign signature (302) or is of the
       other family (303), with the caller's path: the handle keeps the
       document it held." */
    {
        /* Each row gets one step further before it is refused. A bare measdata element is
           well-formed but still gives 107, a wrong signature gives 302 even with the right type,
           and a right signature with the reflection type gives 303. */
        static const struct LoadCase cases[] = {
            {"missing file", NULL, 1},
            {"not XML", "junk", 107},
            {"no root attributes", "<measdata/>", 107},
            {"foreign signature", "<measdata signature=\"OTHER\" type=\"FREQ_TEMP_LEVEL_RESPONSE\"/>", 302},
            {"reflection file", "<measdata signature=\"SENSOR-MEAS-DATA-FILE\" type=\"REFLECTION_COEFFICIENT\">"
                                "<sensorid><sensorname>R</sensorname></sensorid></measdata>", 303},
        };
        size_t i;
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            const struct LoadCase* c = &cases[i];
            /* Both paths are in use until the end of the iteration. They take two of the four
               buffers in path(), so neither is overwritten in that time. */
            const char* refused = path("refused.xml");
            const char* stored = path("stored.xml");
            char name[SORRELBY_TEXT_SIZE];
            /* h already owns a document when the load fails, which is what the test needs; back
               starts without one and gets its document from a successful load. */
            XMLMeasDataFileHandle h = newFtl("kept");
            XMLMeasDataFileHandle back = XMLFreqTempLevelMeasDataFile_New();
            /* Makes the missing-file row true, since a null text writes nothing afterwards. */
            remove(refused);
            if (c->text)
                writeFile(refused, c->text);
            CHECK_RESULT(XMLFreqTempLevelMeasDataFile_LoadFromFile(h, refused), c->code, refused);
            CHECK(strlen(XMLMeasDataFile_LastRefusal()) > 0);
            CHECK_OK(XMLFreqTempLevelMeasDataFile_GetSensorName(h, name));
            CHECK(strcmp(name, "kept") == 0);
            /* What it stores is still its own kind, which it loads again. */
            CHECK_OK(XMLFreqTempLevelMeasDataFile_StoreToFile(h, stored));
            CHECK_OK(XMLFreqTempLevelMeasDataFile_LoadFromFile(back, stored));
            CHECK_OK(XMLFreqTempLevelMeasDataFile_GetSensorName(back, name));
            CHECK(strcmp(name, "kept") == 0);
            XMLFreqTempLevelMeasDataFile_Delete(h);
            XMLFreqTempLevelMeasDataFile_Delete(back);
            remove(refused);
            remove(stored);
        }
    }
}

/* ---- "Every function but XMLMeasDataFile_LastRefusal sets this thread's
        refusal text anew" ---- */

static const char* copyOfRefusal(void)
{
    /* The library owns this text and replaces it on later calls, so the caller gets a heap copy
       that it must free. Running out of memory ends the program, so the result is never null. */
    const char* text = XMLMeasDataFile_LastRefusal();
    char* copy = malloc(strlen(text) + 1);
    if (!copy)
        abort();
    return strcpy(copy, text);
}

struct RefusalStep {
    const char* name;
    int32_t code;
    const char* refusal; /* the whole text expected */
};

static void refusalTexts(void)
{
    const char* junk = path("junk.xml");
    const char* missing = path("missing.xml");
    /* The second name has the control byte at position 2, and the expected message counts both the
       name and the byte from 1. The octal escape ends after three digits, whereas \x01B would take
       in the B and become the single byte 0x1B. */
    const char* names[2] = {"fine", "A\001B"};
    const double one = 1;
    XMLMeasDataFileHandle h = newRefl("r");
    XMLMeasDataFileHandle dead = XMLReflectionMeasDataFile_New();
    char name[SORRELBY_TEXT_SIZE];
    /* Both arrays have one slot for each row of steps, and the calls below run in the order of
       those rows. A new step needs a row, a call at the same position and a larger size here. */
    FerrolynDLLError results[8];
    const char* texts[8];
    int n = 0, i;
    /* Header: "empty when it refused nothing (a handle the library does
       not hold refuses nothing), else the field or file and the cause". */
    static const struct RefusalStep steps[] = {
        {"load of junk", 107, "not well-formed XML"},
        {"load of a missing file", 1, "cannot be opened for reading"},
        {"null text", 104, "a pointer argument is null, or a size or count negative"},
        {"dead handle", 0, ""},
        {"control character in the second device name", 107,
         "Device name 2 of 2 refused: control character 0x01 at byte 2, which XML does not hold"},
        {"getter that succeeds", 0, ""},
        {"negative count", 104, "a pointer argument is null, or a size or count negative"},
        {"append that succeeds", 0, ""},
    };
    remove(missing);
    writeFile(junk, "junk");
    XMLReflectionMeasDataFile_Delete(dead);

    /* The text is valid until the next call only: each is kept as a copy. */
    results[n] = XMLReflectionMeasDataFile_LoadFromFile(h, junk);
    /* The index moves on here, not in the line before, so a result and its text share one slot.
       The copy has to be taken before the next library call. */
    texts[n++] = copyOfRefusal();
    results[n] = XMLReflectionMeasDataFile_LoadFromFile(h, missing);
    texts[n++] = copyOfRefusal();
    results[n] = XMLReflectionMeasDataFile_SetCalLab(h, NULL);
    texts[n++] = copyOfRefusal();
    /* Comes right after a refusal on purpose: the empty text expected here shows that a dead
       handle clears the earlier message instead of leaving it. The succeeding getter and the last
       append do the same after other refusals. */
    results[n] = XMLReflectionMeasDataFile_SetCalLab(dead, "x");
    texts[n++] = copyOfRefusal();
    results[n] = XMLReflectionMeasDataFile_AppendDeviceVector(h, names, 2);
    texts[n++] = copyOfRefusal();
    results[n] = XMLReflectionMeasDataFile_GetSensorName(h, name);
    texts[n++] = copyOfRefusal();
    results[n] = XMLReflectionMeasDataFile_AppendCalFreqVector(h, &one, -1);
    texts[n++] = copyOfRefusal();
    results[n] = XMLReflectionMeasDataFile_AppendCalFreq(h, 1e9);
    texts[n++] = copyOfRefusal();
    /* Comparison waits until all calls are done, working from the saved copies. It looks at code
       and text; the file member is not compared here. */
    for (i = 0; i < n; ++i) {
        const struct RefusalStep* s = &steps[i];
        if (results[i].code != s->code || strcmp(texts[i], s->refusal) != 0)
            fprintf(stderr, "  step %s: got %d \"%s\"\n", s->name, (int)results[i].code, texts[i]);
        CHECK(results[i].code == s->code);
        CHECK(strcmp(texts[i], s->refusal) == 0);
        /* The cast drops the const of the array type, which free does not accept. */
        free((void*)texts[i]);
    }
    XMLReflectionMeasDataFile_Delete(h);
    remove(junk);
}

int main(int argc, char** argv)
{
    /* The prefix is joined to each name with a hyphen, so the default gives names such as
       c_careless-junk.xml in the working directory. */
    snprintf(pathBase, sizeof pathBase, "%s", argc > 1 ? argv[1] : "c_careless");
    deletedHandles();
    negativeSizes();
    documentsKept();
    refusalTexts();
    XMLFreqTempLevelMeasDataFile_AutoDelete();
    XMLReflectionMeasDataFile_AutoDelete();
    if (failures == 0)
        printf("careless calls passed\n");
    return failures == 0 ? 0 : 1;
}
