/* The script host from a program compiled as C: a script that reads its
 * arguments and changes the working set, which the C interface then sees;
 * the module loaded a second time through package.loadlib from the library
 * folder is the same library with the same working set; syntax errors,
 * runtime errors and missing files with their collected texts.
 * Arguments: the library folder. Exit status 0 on success. */
#include <ferrolyn/ferrolyn.h>

#include <c_check.h>
#include "text_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void checkErrors(const char* expected)
{
    char text[512];
    const int32_t size = FerrolynDLL_user_script_errors(sizeof text, text);
    CHECK(size == (int32_t)strlen(expected) + 1);
    CHECK(strcmp(text, expected) == 0);
    if (strcmp(text, expected) != 0)
        fprintf(stderr, "collected: [%s]\n", text);
}

static void checkSerial(const char* expected)
{
    char serial[64];
    CHECK_OK(FerrolynDLL_get_serialnumber_buf(serial, sizeof serial));
    CHECK(strcmp(serial, expected) == 0);
}

int main(int argc, char** argv)
{
    const char* args[2];
    char script[1024];
    FerrolynDLLError r;

    if (argc < 2) {
        fprintf(stderr, "usage: %s <library folder>\n", argv[0]);
        return 2;
    }
    args[0] = "first";
    args[1] = argv[1];

    /* The script's arguments, its view of the working set and the module
       file as a second road to the same library. */
    snprintf(script, sizeof script,
             "assert(arg[0] == 'args.lua' and arg[1] == 'first' and #arg == 2)\n"
             "Ferrolyn.set_serialnumber_buf(arg[1])\n"
             "local open = assert(package.loadlib(arg[2] .. '/Ferrolyn.so', 'luaopen_Ferrolyn'))\n"
             "local again = open()\n"
             "assert(again ~= Ferrolyn and again.version_info() == 309)\n"
             "local _, serial = again.get_serialnumber_buf()\n"
             "assert(serial == 'first', 'one working set')\n"
             "again.set_stocknumber_buf('through the module file')\n");
    CHECK(writeText("args.lua", script));
    r = FerrolynDLL_run_user_script("args.lua", 2, args);
    CHECK(r.code == 0 && r.file && strcmp(r.file, "args.lua") == 0);
    checkErrors("");
    checkSerial("first");
    {
        char stock[64];
        CHECK_OK(FerrolynDLL_get_stocknumber_buf(stock, sizeof stock));
        CHECK(strcmp(stock, "through the module file") == 0);
    }

    CHECK(writeText("syntax.lua", "x = = 1\n"));
    r = FerrolynDLL_run_user_script("syntax.lua", 0, NULL);
    CHECK(r.code == 801 && r.file && strcmp(r.file, "syntax.lua") == 0);
    checkErrors("syntax.lua:1: unexpected symbol near '='\n");

    CHECK(writeText("runtime.lua", "Ferrolyn.set_serialnumber_buf('changed')\nlocal t = nil\nt.x = 1\n"));
    r = FerrolynDLL_run_user_script("runtime.lua", 0, NULL);
    CHECK(r.code == 802 && r.file && strcmp(r.file, "runtime.lua") == 0);
    checkErrors("runtime.lua:3: attempt to index a nil value (local 't')\n");
    checkSerial("changed");

    r = FerrolynDLL_run_user_script("missing.lua", 0, NULL);
    CHECK(r.code == 1 && r.file && strcmp(r.file, "missing.lua") == 0);
    checkErrors("");

    return failures == 0 ? 0 : 1;
}
