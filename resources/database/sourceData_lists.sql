-- Reference lists: instruments, ships, ports, sea areas and omics vocabularies.
INSERT INTO INSTRUMENTS (NAME, DATA_TYPE, SHORT_NAME, SHORT_TYPE, FLATTEN, FILE_EXTENSIONS, UUID, USE) VALUES
('EK80 (hull mounted)', 'Water Column Sonar', 'EK80', 'WCS', 'Y', 'raw,idx,bot', 'a3f1c2d4-5b6e-4f70-8a91-b2c3d4e5f601', 'Y'),
('Gravimeter', 'Gravity', 'GRAV', 'GRV', 'N', NULL, 'None', 'Y'),
('EM 302', 'Multibeam Bathymetry', 'EM302', 'MB', 'Y', 'all,kmall', 'b4e2d3c5-6c7f-4081-9ba2-c3d4e5f60712', 'Y');
INSERT INTO SHIPS (NAME, UUID, USE) VALUES ('Tessarine', 'c5f3e4d6-7d80-4192-acb3-d4e5f6071823', 'Y');
INSERT INTO PORTS (NAME, USE) VALUES ('Honolulu, HI', 'Y'), ('Seattle, WA', 'Y');
INSERT INTO SEAS (NAME, USE) VALUES ('North Pacific Ocean', 'Y');
INSERT INTO OMICS (NAME, TYPE, "INDEX", USE) VALUES ('Water', 'Sample', 1, 'Y'), ('Metagenomics', 'Analyses', 1, 'Y');
