/* An exe the import check must reject, never run: it calls one function of FIXTURE.DLL,
 * imported by ordinal or delay-loaded as the import library it is linked with has it. */
int fixture_call(void);

int main(void) { return fixture_call(); }
