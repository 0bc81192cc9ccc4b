-- The customer database: three tables, the same columns in the same order in every file.
--
-- Decisions that every file of this program shares:
-- * Column order is fixed, because the import copies columns by position:
--   单位信息 columns 2 to 28, 拜访记录 and 销售记录 columns 3 to 5.
-- * Keys are INTEGER PRIMARY KEY AUTOINCREMENT: an ID is never handed out twice, so a visit or sale
--   left over from a deleted unit can never attach itself to a new unit.
-- * Deleting a unit deletes its visits and sales (ON DELETE CASCADE; the program switches
--   foreign keys on for every connection it writes through), so no orphan rows pile up.
-- * Every other column is TEXT; the program reads and writes every value as text.
-- * 单位ID is indexed in both detail tables (a unit's rows are read by it) and 单位名称 in
--   单位信息 (units are found by name).
-- * Journal mode DELETE, never WAL: with WAL a copy of the closed main file could lack
--   committed changes, and backups are plain file copies.

PRAGMA journal_mode = DELETE;

CREATE TABLE 单位信息 (
    ID          INTEGER PRIMARY KEY AUTOINCREMENT,  -- 1
    单位名称    TEXT,                               -- 2
    单位性质    TEXT,                               -- 3
    地址        TEXT,                               -- 4
    省市        TEXT,                               -- 5
    邮编        TEXT,                               -- 6
    联系人      TEXT,                               -- 7
    职务        TEXT,                               -- 8
    手机        TEXT,                               -- 9
    联系人1     TEXT,                               -- 10
    职务1       TEXT,                               -- 11
    手机1       TEXT,                               -- 12
    联系人2     TEXT,                               -- 13
    职务2       TEXT,                               -- 14
    手机2       TEXT,                               -- 15
    电话        TEXT,                               -- 16
    传真        TEXT,                               -- 17
    开户行      TEXT,                               -- 18
    账号        TEXT,                               -- 19
    税务登记号  TEXT,                               -- 20
    类型        TEXT,                               -- 21
    备用1       TEXT,                               -- 22  spare columns: no window names them,
    备用2       TEXT,                               -- 23  but the import copies them
    备用3       TEXT,                               -- 24
    备用4       TEXT,                               -- 25
    备用5       TEXT,                               -- 26
    备用6       TEXT,                               -- 27
    备用7       TEXT                                -- 28
);

CREATE TABLE 拜访记录 (
    ID          INTEGER PRIMARY KEY AUTOINCREMENT,                       -- 1
    单位ID      INTEGER REFERENCES 单位信息(ID) ON DELETE CASCADE,       -- 2
    日期        TEXT,                                                    -- 3
    评定        TEXT,                                                    -- 4
    拜访小结    TEXT                                                     -- 5
);

CREATE TABLE 销售记录 (
    ID          INTEGER PRIMARY KEY AUTOINCREMENT,                       -- 1
    单位ID      INTEGER REFERENCES 单位信息(ID) ON DELETE CASCADE,       -- 2
    产品        TEXT,                                                    -- 3
    价格        TEXT,                                                    -- 4
    备注        TEXT                                                     -- 5
);

CREATE INDEX 拜访记录_单位ID ON 拜访记录(单位ID);
CREATE INDEX 销售记录_单位ID ON 销售记录(单位ID);
CREATE INDEX 单位信息_单位名称 ON 单位信息(单位名称);
