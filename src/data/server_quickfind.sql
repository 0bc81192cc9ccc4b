-- Quick find on a team's server: each unit's folded text and pinyin masks, made by the program
-- (which alone folds and knows the readings) under a trigram index, and the units written
-- since, noted by a trigger whoever wrote them (any copy of the program, psql, a load), for
-- the next search of any copy to take in. Safe to run again: it adds what is missing.
CREATE EXTENSION IF NOT EXISTS pg_trgm;

CREATE TABLE IF NOT EXISTS 单位查找 (
    单位ID  bigint PRIMARY KEY,
    文本    text NOT NULL,
    拼音    text NOT NULL
);
CREATE INDEX IF NOT EXISTS 单位查找_文本 ON 单位查找 USING gin (文本 gin_trgm_ops);

CREATE TABLE IF NOT EXISTS 单位查找待办 (
    单位ID  bigint PRIMARY KEY
);

-- With its owner's rights, so that a user's write to 单位信息 never fails for want of rights on
-- the notes (and with a fixed search path, as a function with its owner's rights must have).
CREATE OR REPLACE FUNCTION 单位查找_记下() RETURNS trigger LANGUAGE plpgsql
    SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    IF TG_OP <> 'INSERT' THEN
        INSERT INTO 单位查找待办 VALUES (OLD.ID) ON CONFLICT DO NOTHING;
    END IF;
    IF TG_OP <> 'DELETE' THEN
        INSERT INTO 单位查找待办 VALUES (NEW.ID) ON CONFLICT DO NOTHING;
    END IF;
    RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS 单位查找_记下 ON 单位信息;
CREATE TRIGGER 单位查找_记下
    AFTER INSERT OR DELETE OR UPDATE OF ID, 单位名称, 联系人, 联系人1, 联系人2, 地址, 手机, 手机1, 手机2,
                                        电话, 传真, 账号, 税务登记号
    ON 单位信息 FOR EACH ROW EXECUTE FUNCTION 单位查找_记下();

-- Units already there (a server made before quick find had its index) are taken in too.
INSERT INTO 单位查找待办
    SELECT ID FROM 单位信息 WHERE NOT EXISTS (SELECT 1 FROM 单位查找 WHERE 单位查找.单位ID = 单位信息.ID)
    ON CONFLICT DO NOTHING;
