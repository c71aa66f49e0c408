/* Uses the library from a program compiled as C: generates a set from the
 * sensor database named on the command line, stores it as V3.0 into a
 * buffer, reloads it, reads the identity back and prints an error text
 * through the two-call size protocol. Exit status 0 on success. */
#include <ferrolyn/ferrolyn.h>

#include <c_check.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Takes one set through the library's own working set, which no call names: generate, store into
   this buffer, spoil, reload, compare. The order matters, since the configured database feeds the
   generation and the stored length feeds the reload. The database queries and the error text at
   the end do not look at the reloaded set. */
static char storeBuffer[4 * 1024 * 1024];

/* Filling the buffer with '#' first keeps leftovers on the stack from passing for the getter's
   answer. */
static void checkText(FerrolynDLLError (*get)(char*, uint32_t), const char* expected)
{
    char text[64];
    memset(text, '#', sizeof text);
    CHECK_OK(get(text, sizeof text));
    CHECK(strcmp(text, expected) == 0);
}

int main(int argc, char** argv)
{
    char major = 'x';
    char minor = 'x';
    /* Capacity on the way into the store, stored size on the way out; the reload needs the latter. */
    int32_t length = (int32_t)sizeof storeBuffer;
    uint32_t size;
    char* message;
    FerrolynDLLConfig config;
    FerrolynDLLVersion version;
    FerrolynDLLQueryValue value;
    const char* expected = "\"x.cal\": Calibration data set has unsupported revision!";

    if (argc < 2) {
        fprintf(stderr, "usage: %s <sensor database>\n", argv[0]);
        return 2;
    }
    CHECK(FerrolynDLL_version_info() == 309);
    CHECK_OK(FerrolynDLL_get_version_info(&version));
    FerrolynDLL_set_config(argv[1], 0, 0, 0, 0, 0);
    config = FerrolynDLL_get_config();
    CHECK(strcmp(config.sensordb, argv[1]) == 0);
    CHECK(config.enableLogging == 0);

    CHECK_OK(FerrolynDLL_generate_buf4("FX-31", "1000.0031.02", NULL, &major, &minor));
    CHECK(major == '3' && minor == '1');
    CHECK_OK(FerrolynDLL_set_serialnumber_buf("C99-0001"));
    CHECK_OK(FerrolynDLL_store_buf4(storeBuffer, &length, '3', '0'));
    CHECK(length > 0 && length < (int32_t)sizeof storeBuffer);

    /* Spoils both names, so that the values found after the reload can only come from the buffer. */
    CHECK_OK(FerrolynDLL_set_sensorname_buf("changed"));
    CHECK_OK(FerrolynDLL_set_serialnumber_buf(""));
    /* Generation left 3 and 1 here; resetting shows that the reload reports the stored 3.0 itself. */
    major = minor = 'x';
    CHECK_OK(FerrolynDLL_load_buf4(storeBuffer, length, &major, &minor));
    CHECK(major == '3' && minor == '0');
    checkText(FerrolynDLL_get_sensorname_buf, "FX-31");
    checkText(FerrolynDLL_get_stocknumber_buf, "1000.0031.02");
    checkText(FerrolynDLL_get_serialnumber_buf, "C99-0001");
    checkText(FerrolynDLL_get_attribute_buf, "std");

    CHECK_OK(FerrolynDLL_sensorDB_parse("FX-31"));
    CHECK_OK(FerrolynDLL_sensorDB_query(&value, 42, 0));
    CHECK(value.type == FERROLYN_QUERY_DOUBLE && value.value.d == 295.5);
    CHECK_OK(FerrolynDLL_sensorDB_query(&value, 0, 0));
    CHECK(value.type == FERROLYN_QUERY_TEXT && strcmp(value.value.s, "FX-31") == 0);

    /* Size 0 with NULL only asks for the space needed, counting the final NUL: 55 characters give
       56. */
    size = FerrolynDLL_error_text(206, "x.cal", 0, NULL);
    CHECK(size == strlen(expected) + 1);
    message = (char*)malloc(size);
    CHECK(message != NULL);
    if (message) {
        CHECK(FerrolynDLL_error_text(206, "x.cal", size, message) == size);
        CHECK(strcmp(message, expected) == 0);
        printf("%s\n", message);
        free(message);
    }
    return failures == 0 ? 0 : 1;
}
