/* The host's function interface as this module uses it: result-buffer cells,
 * type and result codes, entity and selection-set names and the sds_ calls.
 * Written from what the module needs; the stand-in host implements it.
 *
 * Ownership, once for all: every list or cell the host hands out is the
 * caller's until it is released with sds_relrb, and with nothing else. A list
 * given to sds_retlist becomes the host's. Texts in cells that the module
 * fills itself are malloc'd copies; sds_relrb frees them with the cell. */
#ifndef TAVRIN_HOST_SDS_H
#define TAVRIN_HOST_SDS_H

#include <stddef.h>
#include <stdint.h>

/* How the sds_ functions are declared on each side.
 * - The module on Windows: dllimport, so that every call goes through a
 *   pointer named __imp_<function>. The module has no import library for
 *   them: its binding (host/binding.cpp) defines those pointers and fills
 *   them from the process that loaded it. Variadic calls thus reach the
 *   host's function with their arguments exactly as written.
 * - The stand-in host as a DLL: dllexport. Linked into a program that
 *   exports the functions itself (TAVRIN_HOST_STATIC): plain definitions.
 * - ELF: default visibility, so that the module's references stay
 *   undefined and are bound from the loading process. */
#if defined(_WIN32)
#if defined(TAVRIN_BUILDING_HOST) && defined(TAVRIN_HOST_STATIC)
#define SDS_API
#elif defined(TAVRIN_BUILDING_HOST)
#define SDS_API __declspec(dllexport)
#else
#define SDS_API __declspec(dllimport)
#endif
#else
#define SDS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef double sds_real;
typedef sds_real sds_point[3];
/* An entity or selection-set name: two 32-bit words, opaque to the module. */
typedef int32_t sds_name[2];

/* Type codes of cells that are not entity data. Entity data cells carry
 * their DXF group code as type code instead. */
enum {
    SDS_TYPE_END = 5000,     /* end of an argument list; "no value" */
    SDS_TYPE_REAL = 5001,    /* rreal */
    SDS_TYPE_POINT2D = 5002, /* rpoint[0..1] */
    SDS_TYPE_SHORT = 5003,   /* rint, 16-bit */
    SDS_TYPE_STRING = 5005,  /* rstring */
    SDS_TYPE_ENAME = 5006,   /* rlname */
    SDS_TYPE_PICKSET = 5007, /* rlname */
    SDS_TYPE_POINT3D = 5009, /* rpoint[0..2] */
    SDS_TYPE_LONG = 5010,    /* rlong, 32-bit */
    SDS_TYPE_LIST_BEGIN = 5016,
    SDS_TYPE_LIST_END = 5017
};

/* Result codes. */
enum {
    SDS_NORMAL = 5100,
    SDS_ERROR = -5001,
    SDS_CANCEL = -5002,  /* the user cancelled a prompt */
    SDS_REJECT = -5003,  /* the host refused the call's arguments */
    SDS_NONE = 5000      /* a prompt answered with Enter alone */
};

/* Request codes that sds_link returns. */
enum {
    SDS_REQUEST_LOAD = 100,
    SDS_REQUEST_INVOKE = 102
};

/* Link statuses the module passes to sds_link. */
enum {
    SDS_LINK_OK = 1,
    SDS_LINK_FAILED = 3
};

/* Selection flags of sds_getfiled. */
enum {
    SDS_FILED_CREATE = 1,
    SDS_FILED_READ = 4
};

/* The value of a cell: a real, a 2D point (rpoint[0..1]) or a 3D point, a
 * text, a 16-bit integer. The host also keeps a 32-bit integer and an entity
 * or selection-set name here, in cells the module does not read; both fit
 * in the room of a 3D point and change neither size nor alignment. */
union sds_value {
    sds_real rreal;
    sds_real rpoint[3];
    int16_t rint;
    int32_t rlong;
    char *rstring;
    int32_t rlname[2];
};

struct sds_resbuf {
    struct sds_resbuf *rbnext; /* next cell, or NULL at the end of the list */
    int16_t restype;           /* type code or DXF group code */
    union sds_value resval;
};

/* The binary contract with the host, as the module is compiled against it:
 * a change here that would move a field or resize a value breaks every
 * host, so it fails the build instead. */
#ifdef __cplusplus
#define SDS_CONTRACT(condition, what) static_assert(condition, what)
#else
#define SDS_CONTRACT(condition, what) _Static_assert(condition, what)
#endif
SDS_CONTRACT(sizeof(int) == 4, "result and request codes are 32-bit");
SDS_CONTRACT(sizeof(sds_real) == 8, "a real is a 64-bit float");
SDS_CONTRACT(sizeof(sds_point) == 3 * sizeof(sds_real), "a point is three reals");
SDS_CONTRACT(sizeof(sds_name) == 8, "a name is two 32-bit words");
SDS_CONTRACT(sizeof(int16_t) == 2, "type codes and short values are 16-bit");
SDS_CONTRACT(sizeof(union sds_value) == 3 * sizeof(sds_real), "the value is as large as a 3D point");
SDS_CONTRACT(offsetof(struct sds_resbuf, rbnext) == 0, "the next cell comes first");
SDS_CONTRACT(offsetof(struct sds_resbuf, restype) == sizeof(void *), "the type code follows the next cell");
SDS_CONTRACT(offsetof(struct sds_resbuf, resval) == 2 * sizeof(void *), "the value follows the type code");
SDS_CONTRACT(sizeof(struct sds_resbuf) == 2 * sizeof(void *) + sizeof(union sds_value), "a cell holds nothing more");
#undef SDS_CONTRACT

/* --- Start-up and the link ------------------------------------------- */

/* Fills app_name (512 characters) with the module's application name. The
 * two words are the host's own and are not read by the module. */
SDS_API void SDS_GetGlobals(char *app_name, void **word1, void **word2);
/* Opens the link. Cannot fail in a way the module acts on. */
SDS_API int sds_init(int argc, char *argv[]);
/* Hands the host a link status and waits for the next request code:
 * SDS_REQUEST_LOAD, SDS_REQUEST_INVOKE, another code, or negative on a
 * broken link. The host may end the module's thread inside this call. */
SDS_API int sds_link(int status);
/* Asks the host to end the module's run; need not return. */
SDS_API void sds_exit(int status);

/* --- Registration and invocation -------------------------------------- */

/* Registers name under function code; returns 0 on failure. */
SDS_API int sds_defun(const char *name, short code);
/* The function code of the current invocation. */
SDS_API int sds_getfuncode(void);
/* The current invocation's argument list, possibly NULL. Caller releases. */
SDS_API struct sds_resbuf *sds_getargs(void);
/* Hands an integer back to the LISP caller. */
SDS_API int sds_retint(int value);
/* Hands a list back to the LISP caller; the host owns it from here on. */
SDS_API int sds_retlist(struct sds_resbuf *list);
/* Reports the invoked function's failure with a message. */
SDS_API int sds_fail(const char *text);
/* printf-style output to the command area. Pass outside texts as "%s". */
SDS_API int sds_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* --- Cells and lists ---------------------------------------------------- */

/* A new cell of the given type, next NULL; NULL when out of memory.
 * Caller releases with sds_relrb. */
SDS_API struct sds_resbuf *sds_newrb(int type);
/* A new list from (type, value) pairs ended by SDS_TYPE_END; texts copied,
 * points passed by pointer, reals by value. NULL on failure. Caller
 * releases with sds_relrb. */
SDS_API struct sds_resbuf *sds_buildlist(int type, ...);
/* Releases a whole list: every cell and every text it holds. */
SDS_API int sds_relrb(struct sds_resbuf *list);

/* --- Selection ---------------------------------------------------------- */

/* Builds a selection set into set: mode "X" takes the whole drawing, NULL
 * lets the user select. filter may be NULL. SDS_ERROR when nothing is
 * selected, SDS_CANCEL when the user cancels. The host frees the set when
 * the invocation returns. */
SDS_API int sds_ssget(const char *mode, const void *point1, const void *point2,
                      const struct sds_resbuf *filter, sds_name set);
/* Number of members of set. */
SDS_API int sds_sslength(const sds_name set, int32_t *count);
/* Entity name of member index (from 0) of set; SDS_ERROR when out of range. */
SDS_API int sds_ssname(const sds_name set, int32_t index, sds_name entity);

/* --- Entities ------------------------------------------------------------ */

/* Entity data of entity, without extended data. NULL for an unknown or
 * stale name. Caller releases. */
SDS_API struct sds_resbuf *sds_entget(const sds_name entity);
/* Entity data with the extended data of the applications named by the text
 * cells of apps ("*" for all). NULL as sds_entget. Caller releases. */
SDS_API struct sds_resbuf *sds_entgetx(const sds_name entity,
                                       const struct sds_resbuf *apps);
/* The entity after entity (an insert's first attribute), or the first
 * entity of the drawing when entity is NULL; SDS_ERROR at the end. */
SDS_API int sds_entnext(const sds_name entity, sds_name next);
/* The last main entity of the drawing; SDS_ERROR when it is empty. */
SDS_API int sds_entlast(sds_name result);
/* Rewrites the entity named by the list's -1 cell. The list stays the
 * caller's. SDS_ERROR when refused; the entity is then unchanged. */
SDS_API int sds_entmod(const struct sds_resbuf *list);
/* Registers an application name for extended data. */
SDS_API int sds_regapp(const char *application);
/* Entry of the named table ("BLOCK", "LAYER", "APPID"), or NULL when there
 * is none. Caller releases. */
SDS_API struct sds_resbuf *sds_tblsearch(const char *table, const char *name,
                                         int setnext);

/* --- Commands, variables and prompts ------------------------------------ */

/* Runs a host command from (type, value) pairs ended by SDS_TYPE_END: the
 * command name, then answers to its prompts; when they run out the user
 * answers. SDS_ERROR or SDS_CANCEL when the command fails. */
SDS_API int sds_command(int type, ...);
/* The same from a list of cells (SDS_TYPE_STRING, SDS_TYPE_REAL,
 * SDS_TYPE_SHORT, SDS_TYPE_LONG, SDS_TYPE_POINT2D, SDS_TYPE_POINT3D), for
 * answers whose number is known only at run time: the vertices of a
 * polyline. The list stays the caller's. SDS_REJECT for a cell of another
 * type, with nothing run. */
SDS_API int sds_cmd(const struct sds_resbuf *list);
/* Fills result with the value of a system variable (its text, if any, is
 * released with the cell). SDS_ERROR for an unknown name. */
SDS_API int sds_getvar(const char *name, struct sds_resbuf *result);
/* Sets a system variable from value; SDS_ERROR when refused. */
SDS_API int sds_setvar(const char *name, const struct sds_resbuf *value);
/* Asks for a file: result gets a string cell with the path (released with
 * the cell). SDS_NORMAL when a file was chosen. */
SDS_API int sds_getfiled(const char *title, const char *default_name,
                         const char *extensions, int flags,
                         struct sds_resbuf *result);
/* Sets the flags and keywords of the next prompt. */
SDS_API int sds_initget(int flags, const char *keywords);
/* Asks for one of the keywords of sds_initget; the keyword lands in result
 * (size bytes, always terminated). SDS_NONE for Enter alone when allowed. */
SDS_API int sds_getkword(const char *prompt, char *result, size_t size);
/* Asks for a text; with cronly 0 a blank ends it. The answer lands in
 * result (size bytes, cut to fit and terminated). */
SDS_API int sds_getstring(int cronly, const char *prompt, char *result,
                          size_t size);

/* --- Conversions --------------------------------------------------------- */

/* Formats value (mode 2: decimal, precision places) into result (size
 * bytes). SDS_ERROR when it does not fit or the mode is unknown. */
SDS_API int sds_rtos(sds_real value, int mode, int precision, char *result,
                     size_t size);
/* Upper case of an ASCII letter; every other character unchanged. */
SDS_API int sds_toupper(int c);

#ifdef __cplusplus
}
#endif

#endif
