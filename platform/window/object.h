// Run-time class information and message maps of the window classes.
#pragma once

#include <cstring>

#include "platform/window/window_types.h"

// A class is identified by the address of its one static record; the name takes no part in
// comparisons.
struct CRuntimeClass {
    const char* m_lpszClassName;
    // Null in CObject's record, which ends the walk in IsDerivedFrom.
    const CRuntimeClass* m_pBaseClass;

    // The walk starts at this record, so a class counts as derived from itself. A null base gives
    // false, because the loop ends before null is compared.
    bool IsDerivedFrom(const CRuntimeClass* base) const {
        for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
            if (c == base) return true;
        return false;
    }
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // GetRuntimeClass is virtual, so the test uses the object's actual class even through a base
    // pointer.
    bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
    static const CRuntimeClass classCObject;
};

#define RUNTIME_CLASS(name) (&name::class##name)
// Leaves the access at public for whatever follows it in the class.
#define DECLARE_DYNAMIC(name)               \
public:                                     \
    static const CRuntimeClass class##name; \
    const CRuntimeClass* GetRuntimeClass() const override;
// The record takes only the address of the base's record, a constant, so the chain is in place
// before any constructor of a global object runs, whatever the order of the source files.
#define IMPLEMENT_DYNAMIC(name, base)                                     \
    const CRuntimeClass name::class##name = {#name, RUNTIME_CLASS(base)}; \
    const CRuntimeClass* name::GetRuntimeClass() const { return RUNTIME_CLASS(name); }

class CCmdTarget;

// One entry: the message (for WM_COMMAND also notification code and control id) and a thunk that
// unpacks the parameters for the handler.
struct MessageMapEntry {
    UINT message;
    // Compared only for WM_COMMAND, with the high word of wParam; id is compared with the low
    // word.
    UINT code;
    UINT id;
    // A plain function pointer, so the lambdas in the macros below capture nothing and get the
    // object as target. Null marks the end of a table.
    LRESULT (*handler)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    // Returns the base class's map, or is itself null at the root. Being a function, it lets each
    // map be a local static that is set up on first use.
    const MessageMap* (*base)();
    const MessageMapEntry* entries;  // ends with a null handler
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // Virtual, so that a search begun in CCmdTarget starts at the map of the object's actual
    // class.
    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }
    // The handler entry for a message, searched through this class's map and its bases'.
    const MessageMapEntry* FindMessageEntry(UINT message, WPARAM wParam) const;

protected:
    static const MessageMap* GetThisMessageMap();
};

// GetThisMessageMap is protected so that a derived class's map can name it as its base. The macro
// ends in private, so members declared after it need their own access label.
#define DECLARE_MESSAGE_MAP()                         \
protected:                                            \
    static const MessageMap* GetThisMessageMap();     \
                                                      \
public:                                               \
    const MessageMap* GetMessageMap() const override; \
                                                      \
private:

// Opens the function body and the entry array that END_MESSAGE_MAP closes, so only entries may
// stand between the two. The entries cast their target to ThisClass; a map without entries leaves
// that name unused.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const MessageMap* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const MessageMapEntry entries[] = {
// The entry with the null handler stops the search loop; without it the loop would run past the
// array. The map then links to the direct base's, where the search goes on.
#define END_MESSAGE_MAP()                                                      \
    { 0, 0, 0, nullptr }                                                       \
    }                                                                          \
    ;                                                                          \
    static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

// The code 0 is matched exactly: a WM_COMMAND with another notification code in its high word
// passes this entry by. The cast to ThisClass is unchecked and relies on the map being reached
// only through an object of that class.
#define ON_COMMAND(id, memberFn)                                                          \
    {WM_COMMAND, 0, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass*>(t)->*(memberFn))();                                     \
         return 0;                                                                        \
     }},
#define ON_BN_CLICKED(id, memberFn)                                                                \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass*>(t)->*(memberFn))();                                              \
         return 0;                                                                                 \
     }},
#define ON_WM_PAINT()                                               \
    {WM_PAINT, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(t)->OnPaint();                     \
         return 0;                                                  \
     }},
// wParam is handed on unmasked. The platform uses the low four bits of a system command itself, so
// a handler has to compare the value masked with 0xFFF0.
#define ON_WM_SYSCOMMAND()                                                   \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
         static_cast<ThisClass*>(t)->OnSysCommand(static_cast<UINT>(w), l);  \
         return 0;                                                           \
     }},
// The icon handle travels back as the message's result.
#define ON_WM_QUERYDRAGICON()                                                             \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {               \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(t)->OnQueryDragIcon()); \
     }},
// A message of the program's own (WM_APP and above): LRESULT handler(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFn)                                                     \
    {static_cast<UINT>(message), 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
         return (static_cast<ThisClass*>(t)->*(memberFn))(w, l);                          \
     }},
// OnContextMenu(HWND clicked, POINT screen); the point is {-1, -1} from the keyboard.
#define ON_WM_CONTEXTMENU()                                                                  \
    {WM_CONTEXTMENU, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {                \
         static_cast<ThisClass*>(t)->OnContextMenu(reinterpret_cast<HWND>(w),                \
                                                   POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}); \
         return 0;                                                                           \
     }},
