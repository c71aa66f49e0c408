/* What the header promises a careless caller of the warning text and the
 * numeric services, a table per promise with the promise quoted beside
 * it. Argument: the sensor database. Exit status 0 on success. */
#include <ferrolyn/ferrolyn.h>

#include <c_check.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

/* Drives the C interface from static tables: calls that leave, replace or empty the warning text,
   then the two quadratic services at their limits. The library keeps one working set and one
   warning text across the steps of warningText, so the order of that table is part of the test;
   rows of the numeric tables start from fresh locals and stand alone. A row that disagrees is
   named on stderr, and main turns the failure count into the exit status. This buffer is static
   because 4 MiB is too much for many stacks. */
static char storeBuffer[4 * 1024 * 1024];

static const char* warning(void)
{
    /* Static, so the returned pointer outlives the call; the next call overwrites the text.
       Reading must not use the warning up: the rows after the first refused setter expect the same
       text again although it was read in between. */
    static char text[512];
    FerrolynDLL_warning_messages(sizeof text, text);
    return text;
}

/* ---- the warning text ---- */

typedef FerrolynDLLError (*Step)(void);

/* Octal escapes end after three digits, so this is A, 0x01, B, with the control character at byte
   2 counted from 1. A hex escape would take the B as a further digit and give 0x1B. */
static FerrolynDLLError badName(void) { return FerrolynDLL_set_sensorname_buf("A\001B"); }
static FerrolynDLLError getName(void)
{
    char text[64];
    return FerrolynDLL_get_sensorname_buf(text, sizeof text);
}
static FerrolynDLLError store(void)
{
    int32_t length = (int32_t)sizeof storeBuffer;
    return FerrolynDLL_store_buf2(storeBuffer, &length, 1);
}
static FerrolynDLLError goodName(void) { return FerrolynDLL_set_sensorname_buf("FX-31"); }
static FerrolynDLLError badStock(void) { return FerrolynDLL_set_stocknumber_buf("\033[0m"); }
static FerrolynDLLError nullSerial(void) { return FerrolynDLL_set_serialnumber_buf(NULL); }
static FerrolynDLLError badSerial(void) { return FerrolynDLL_set_serialnumber_buf("x\013"); }
static FerrolynDLLError patchOk(void) { return FerrolynDLL_patch_buf("FX-31", NULL, NULL, 0); }
static FerrolynDLLError badCertificate(void) { return FerrolynDLL_set_certificate_no_buf("\002"); }
static FerrolynDLLError loadNull(void)
{
    int32_t v3 = 0;
    return FerrolynDLL_load_buf(NULL, &v3);
}
static FerrolynDLLError precalibrateNull(void) { return FerrolynDLL_precalibrate(NULL, NULL, NULL, NULL); }
static FerrolynDLLError precalibrateNoPath(void) { return FerrolynDLL_precalibrate_buf(NULL, NULL); }
static FerrolynDLLError generateNewNull(void) { return perform_generate_new("FX-31", NULL); }
static FerrolynDLLError recalibrateNull(void) { return perform_recalibration(NULL, NULL, NULL, NULL, NULL, NULL); }
static FerrolynDLLError numbers(void)
{
    double x = 1;
    const FerrolynDLLSegment row = {0, 1, 0, 0, 0, 0};
    return FerrolynDLL_quadratic_interpolation(&x, 1, &row, 1);
}

struct WarningStep {
    const char* name;
    Step call;
    int32_t code;
    const char* warning; /* the whole text */
};

/* Runs the steps in table order on one generated set. An empty text proves something only if there
   was one before, so every row expecting "" directly follows a refusal that left a text: the NULL
   serial number, for instance, comes after the stock number refused for 0x1B. A new row of that
   kind needs such a refusal in front. */
static void warningText(const char* sensordb)
{
    /* Header: "The warning text speaks of the last call that could warn,
       and of it only ... Each of them empties the text when it starts,
       also when it then refuses or succeeds without a word; every other
       call (stores, queries, reports, the numeric services) leaves it." */
    static const struct WarningStep steps[] = {
        {"refused setter", badName, 213,
         "Sensor name refused: control character 0x01 at byte 2, which no store holds.\n"},
        {"query after it", getName, 0,
         "Sensor name refused: control character 0x01 at byte 2, which no store holds.\n"},
        {"store after it", store, 0,
         "Sensor name refused: control character 0x01 at byte 2, which no store holds.\n"},
        {"numeric service after it", numbers, 0,
         "Sensor name refused: control character 0x01 at byte 2, which no store holds.\n"},
        {"setter that succeeds", goodName, 0, ""},
        {"another refused setter", badStock, 213,
         "Stock number refused: control character 0x1B at byte 1, which no store holds.\n"},
        {"setter with NULL", nullSerial, 0, ""},
        {"refused serial number", badSerial, 213,
         "Serial number refused: control character 0x0B at byte 2, which no store holds.\n"},
        {"patch that succeeds", patchOk, 0, ""},
        {"refused certificate number", badCertificate, 213,
         "Certificate number refused: control character 0x02 at byte 1, which no store holds.\n"},
        {"load without a path", loadNull, 104, ""},
        {"refused before precalibration", badName, 213,
         "Sensor name refused: control character 0x01 at byte 2, which no store holds.\n"},
        {"file precalibration with NULLs", precalibrateNull, 104, ""},
        {"refused before the next", badStock, 213,
         "Stock number refused: control character 0x1B at byte 1, which no store holds.\n"},
        {"precalibration without a file", precalibrateNoPath, 104, ""},
        {"refused before generation", badName, 213,
         "Sensor name refused: control character 0x01 at byte 2, which no store holds.\n"},
        {"generation without a path", generateNewNull, 104, ""},
        {"refused before recalibration", badStock, 213,
         "Stock number refused: control character 0x1B at byte 1, which no store holds.\n"},
        {"recalibration without paths", recalibrateNull, 104, ""},
    };
    char major = 'x', minor = 'x';
    size_t i;
    /* The database path has to be set before the generation, which takes FX-31 from there; the
       setters and the store then work on that set. */
    FerrolynDLL_set_config(sensordb, 0, 0, 0, 0, 0);
    CHECK_OK(FerrolynDLL_generate_buf4("FX-31", "1000.0031.02", NULL, &major, &minor));
    for (i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const struct WarningStep* s = &steps[i];
        /* The step runs first and warning() follows with no other library call in between, so the
           text read is the one this step left. */
        const FerrolynDLLError e = s->call();
        const char* text = warning();
        if (e.code != s->code || strcmp(text, s->warning) != 0)
            fprintf(stderr, "  step %s: got %d \"%s\"\n", s->name, (int)e.code, text);
        CHECK(e.code == s->code);
        CHECK(strcmp(text, s->warning) == 0);
    }
}

/* ---- the numeric services ---- */

struct TableCase {
    const char* name;
    FerrolynDLLPoint points[4];
    /* Number of points passed, which may be below 4: the equal x row passes 3, so its fourth point
       plays no part. */
    uint32_t n;
    int32_t code;
};

/* Checks the code of each point list, then the output: numbers after success, untouched bytes
   after a refusal. The good row samples y = x*x at x = 0 to 3; the others each break one rule of
   the header. */
static void quadraticTable(void)
{
    /* Header: "Points that are not finite (NaN or infinite x, y or u) or
       whose x descend give {104, NULL}, equal x {702, NULL} (no parabola
       through them); table is then left unwritten." */
    static const struct TableCase cases[] = {
        {"ascending", {{0, 0, 0}, {1, 1, 0}, {2, 4, 0}, {3, 9, 0}}, 4, 0},
        {"NaN x", {{0, 0, 0}, {NAN, 1, 0}, {2, 4, 0}, {3, 9, 0}}, 4, 104},
        {"NaN first x", {{NAN, 0, 0}, {1, 1, 0}, {2, 4, 0}, {3, 9, 0}}, 4, 104},
        {"NaN y", {{0, 0, 0}, {1, NAN, 0}, {2, 4, 0}, {3, 9, 0}}, 4, 104},
        {"infinite u", {{0, 0, 0}, {1, 1, INFINITY}, {2, 4, 0}, {3, 9, 0}}, 4, 104},
        {"descending", {{3, 9, 0}, {2, 4, 0}, {1, 1, 0}, {0, 0, 0}}, 4, 104},
        {"one step back", {{0, 0, 0}, {2, 4, 0}, {1, 1, 0}, {3, 9, 0}}, 4, 104},
        {"equal x", {{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {3, 9, 0}}, 3, 702},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct TableCase* c = &cases[i];
        FerrolynDLLSegment table[2];
        FerrolynDLLError e;
        /* A known pattern before the call, so that after a refusal even a single written byte
           shows, a zeroed one too. */
        memset(table, 0x5a, sizeof table);
        e = FerrolynDLL_init_quadratic_polynomial_table(table, c->points, c->n);
        if (e.code != c->code)
            fprintf(stderr, "  case %s: got %d\n", c->name, (int)e.code);
        CHECK(e.code == c->code && e.file == NULL);
        if (c->code == 0) {
            CHECK(table[0].c0 == table[0].c0 && table[1].c2 == table[1].c2);   /* no NaN */
        } else {
            /* Compared as bytes, so any padding counts as well and no unwritten field is read as a
               number. */
            const unsigned char* b = (const unsigned char*)table;
            size_t k;
            for (k = 0; k < sizeof table; ++k)
                CHECK(b[k] == 0x5a);
        }
    }
}

struct InterpolationCase {
    const char* name;
    int32_t count;
    int32_t rows;
    int32_t code;
};

static void quadraticInterpolation(void)
{
    /* Header: "A negative count or a rows below 1 gives {104, NULL};
       count 0 changes nothing." */
    static const struct InterpolationCase cases[] = {
        {"count 1", 1, 1, 0},
        {"count 0", 0, 1, 0},
        {"count -3", -3, 1, 104},
        {"count -1", -1, 1, 104},
        {"rows 0", 1, 0, 104},
        {"rows -2", 1, -2, 104},
    };
    /* One row here and one value in the loop serve all cases, so 1 is the largest count and the
       largest rows a new case may pass. */
    const FerrolynDLLSegment row = {0, 1, 2, 0, 0, 0};
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct InterpolationCase* c = &cases[i];
        /* The service replaces x in place, so every case has to start again from 2. */
        double x = 2;
        const FerrolynDLLError e = FerrolynDLL_quadratic_interpolation(&x, c->count, &row, c->rows);
        if (e.code != c->code)
            fprintf(stderr, "  case %s: got %d\n", c->name, (int)e.code);
        CHECK(e.code == c->code && e.file == NULL);
        /* With 1 as constant and 2 as slope, x = 2 becomes 1 + 2*2 = 5. Count 0 succeeds yet
           leaves 2, as the refusals do, so code and count together decide which value is expected. */
        CHECK(x == (c->code == 0 && c->count > 0 ? 5.0 : 2.0));
    }
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <sensor database>\n", argv[0]);
        return 2;
    }
    warningText(argv[1]);
    quadraticTable();
    quadraticInterpolation();
    if (failures == 0)
        printf("careless calls passed\n");
    return failures == 0 ? 0 : 1;
}
