// Compiles the family's precompiled header once; the targets of the family reuse it.
int vorlentaPchDonor() { return 0; }
