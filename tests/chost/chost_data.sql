-- Values of every storage class the SQLite provider reads, nulls and texts
-- that need care on the way through UTF-16.
CREATE TABLE samples (
    id INTEGER PRIMARY KEY,
    label TEXT,
    amount REAL,
    counter INTEGER,
    note TEXT
);
INSERT INTO samples VALUES (1, 'plain', 2.5, 10, 'first');
INSERT INTO samples VALUES (2, '', -0.125, -7, NULL);
INSERT INTO samples VALUES (3, 'Zoë – “quoted” ✓', 1234.75, 4611686018427387904, 'emoji 😀 here');
INSERT INTO samples VALUES (4, NULL, NULL, NULL, 'pipe | inside');
INSERT INTO samples VALUES (5, 'tab	tab', 0.1, 0, 'x');
CREATE TABLE empty_table (a INTEGER, b TEXT);
