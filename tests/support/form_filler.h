#pragma once
// Fills the main window's entries that every complete package needs from the seeded reference data: ship,
// metadata author, one organization of each kind, a scientist, sea area, ports, past dates, a title, and
// omics answered "No". The cruise ID, paths and dataset rows are left to the test.

class Packaging;

void fill_seed_entries(Packaging& window);
